// Codec notices (a damaged still's "Corrupt JPEG data" and the like) as the
// tool shows them. While a NoticeCapture lives, notices raised on its
// thread are kept in its list, so that a batch can print each one with the
// file it belongs to, between the lines of its output; other notices go to
// standard error at once.
#pragma once

#include <string>
#include <vector>

namespace quarnmark {

class NoticeCapture {
 public:
  explicit NoticeCapture(std::vector<std::string> &notices);
  ~NoticeCapture();
  NoticeCapture(const NoticeCapture &) = delete;
  NoticeCapture &operator=(const NoticeCapture &) = delete;

 private:
  std::vector<std::string> *outer_;
};

// The tool's notice handler: "caption: text", kept by this thread's capture
// or written to standard error.
void ShowToolNotice(const char *caption, const char *text, void *context);

}  // namespace quarnmark
