// The handler that PlatformSetNoticeHandler sets, shared by the platform
// layers.
#pragma once

namespace quarn {

// Hands the notice to the handler, if one is set; false when none is.
bool NoticeHandled(const char *caption, const char *text);

}  // namespace quarn
