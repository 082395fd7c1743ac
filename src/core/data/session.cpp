// Equality of session values, defaulted member by member; kept out of line so the header stays declarations only.
#include "data/session.hpp"

namespace data::session {

bool WorkspaceSettings::operator==(const WorkspaceSettings&) const = default;

bool UserSession::operator==(const UserSession&) const = default;

}  // namespace data::session
