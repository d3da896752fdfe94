// reasons_test.cc -- the words korvex gives for a failed file call: its own,
// the same on every build, and on Linux those the C library always gave.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "files/files.h"

namespace {

TEST(FailureReason, EveryValueAFileCallGivesHasKorvexsOwnWords) {
  const int reported[] = {EPERM,  ENOENT, EIO,    ENXIO,  ENOMEM, EACCES, EBUSY,     EEXIST,
                          ENOTDIR, EISDIR, EINVAL, ENFILE, EMFILE, EFBIG,  ENOSPC,    EROFS,
                          EMLINK, EPIPE,  ENAMETOOLONG, ELOOP, EDQUOT, ETXTBSY, EOVERFLOW};
  for (const int error : reported) {
    SCOPED_TRACE(error);
    EXPECT_NE(failure_reason(error).rfind("Unknown error", 0), 0u) << failure_reason(error);
  }
}

TEST(FailureReason, LinuxWordsStayThoseOfItsCLibrary) {
  // A run on Linux says what it said before korvex had words of its own.
  std::setlocale(LC_MESSAGES, "C");
  for (int error = 1; error < 134; ++error) {
    SCOPED_TRACE(error);
    const std::string words = failure_reason(error);
    if (words != "Unknown error " + std::to_string(error)) {
      EXPECT_EQ(words, std::strerror(error));
    }
  }
}

TEST(FailureReason, NoErrorReadsAsAnInputOutputError) {
  EXPECT_EQ(failure_reason(0), failure_reason(EIO));
  EXPECT_EQ(file_failure("write", "S.mml", ENOSPC), "cannot write 'S.mml': No space left on device");
}

}  // namespace
