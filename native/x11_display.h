// The UI toolkit's own X connection.
#pragma once

struct _XDisplay;

namespace native {

// Null when the application runs on no X server. Looked up once per application, since the
// lookup goes through the toolkit's native interface and the callers run on every tick.
_XDisplay* toolkit_display();

} // namespace native
