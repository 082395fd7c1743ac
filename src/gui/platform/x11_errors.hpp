// The process's one X error handler: errors about windows of other clients (a requestor or a drag source that
// closed its window before our answer reached it) are logged and ignored; any other error goes on to the handler
// that was there before, as Xlib would report it. Not for our own windows: their errors are faults of ours.
#pragma once

namespace platform::x11_errors {

// Once, at start-up, before SDL opens its connection (SDL's own safety net then hands its errors on to this one).
// Also makes Xlib safe for the clipboard threads' connections of their own.
void install();

}  // namespace platform::x11_errors
