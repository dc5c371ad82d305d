#include "notice_capture.h"

#include <cstdio>
#include <new>

namespace quarnmark {

namespace {

// The list of the capture alive on this thread, if any.
thread_local std::vector<std::string> *tCapturedNotices = nullptr;

}  // namespace

NoticeCapture::NoticeCapture(std::vector<std::string> &notices) : outer_(tCapturedNotices) {
  tCapturedNotices = &notices;
}

NoticeCapture::~NoticeCapture() { tCapturedNotices = outer_; }

void ShowToolNotice(const char *caption, const char *text, void *) {
  if (tCapturedNotices != nullptr) {
    try {
      tCapturedNotices->push_back(std::string(caption) + ": " + text);
      return;
    } catch (const std::bad_alloc &) {
      // The codec calls this from C: no exception may leave it.
    }
  }
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

}  // namespace quarnmark
