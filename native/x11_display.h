// The UI toolkit's own X connection.
#pragma once

struct _XDisplay;
struct xcb_connection_t;

namespace native {

// Null when the application runs on no X server. Looked up once per application, since the
// lookup goes through the toolkit's native interface and the callers run on every tick.
_XDisplay* toolkit_display();
// The same connection as XCB sees it: requests made on either go to the server in the order
// they were made, but each library writes its own to the socket.
xcb_connection_t* toolkit_connection();

} // namespace native
