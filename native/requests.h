// Requests from later starts of the app, taken on the UI thread's event loop without blocking
// it: each connection to the listening socket from a process of this user may carry the one
// expected message and then close; anything else, and any other user, is ignored. A request
// is parked here until the core collects it. Main thread only.
#pragma once
#include <cstddef>

extern "C" {

// Takes over the listening descriptor (a non-blocking Unix stream socket) and starts
// accepting on the event loop; `message` (of `length` bytes) is the one request accepted.
// A second call replaces the first. Needs the application object.
void pet_requests_serve(int descriptor, const char* message, std::size_t length);
// Whether a request arrived since the last call; clears it.
bool pet_requests_take(void);
}
