// The process's one X error handler: an error of the X protocol (a requestor or a drag source that closed its
// window before our answer reached it, an atom id a peer made up, a forged request naming a window that is not
// there) is logged in one line and the program goes on. Other clients' data reaches our requests, so no such
// error may end the program. The I/O error handler (the server gone) is left as Xlib has it: that ends us.
#pragma once

namespace platform::x11_errors {

// Once, at start-up, before SDL opens its connection (SDL's own safety net then hands its errors on to this one).
// Also makes Xlib safe for the clipboard threads' connections of their own.
void install();

// While one lives on a thread, the BadAtom errors of GetAtomName requests made on that thread are passed over
// instead of logged: a peer's list of atom ids may hold thousands the server never made, and each costs one error.
class UnknownAtoms {
public:
    UnknownAtoms();
    ~UnknownAtoms();
    UnknownAtoms(const UnknownAtoms&) = delete;
    UnknownAtoms& operator=(const UnknownAtoms&) = delete;

private:
    UnknownAtoms* outer_;
};

}  // namespace platform::x11_errors
