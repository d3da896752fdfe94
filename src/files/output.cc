// output.cc -- an output file put in place only when it is complete: the
// policy, the same on every platform, over the calls of output_system.h.
#include <cerrno>
#include <new>

#include "files/files.h"
#include "files/output_system.h"
#include "files/system.h"

namespace {

// Bytes gathered before a write: few large writes, whatever the caller hands
// over (giflib hands over blocks of 255 bytes).
constexpr size_t kWriteAt = size_t{64} << 10;

// Creates the temporary file beside `target` and marks it for the signals;
// the descriptor, or -1 with errno set. Its name is ".NAME-PID.tmp", which
// says what it is for; where that is too long for the system (a name near
// the length limit), ".PID.tmp". A number is added where a killed run of a
// process with the same number left one behind.
int create_beside(const std::string& target, std::string& temporary) {
  const std::string folder = folder_of(target);
  const std::string base = target.substr(folder.size());
  const std::string pid = std::to_string(process_id());
  for (const bool named : {true, false}) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary = folder;
      temporary += '.';
      if (named) {
        temporary += base;
        temporary += '-';
      }
      temporary += pid;
      if (attempt > 0) {
        temporary += '-';
        temporary += std::to_string(attempt);
      }
      temporary += ".tmp";
      int descriptor;
      {
        EndingSignalsHeld held;  // no signal between making the file and marking it
        descriptor = create_new(temporary);
        if (descriptor >= 0) mark_unfinished(temporary, descriptor);
      }
      if (descriptor >= 0) return descriptor;
      if (errno != EEXIST) break;  // the short name may still be made
    }
  }
  temporary.clear();
  return -1;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& name, std::string& failure) {
  abandon();
  name_ = name;
  target_ = name;
  written_ = 0;
  error_number_ = 0;
  replaces_earlier_ = false;
  created_in_place_ = false;
  OutputName found;
  if (!examine_output_name(name, found, failure)) return false;
  if (found.stream >= 0) {
    descriptor_ = found.stream;
    mode_ = Mode::kStream;
    return true;
  }
  target_ = found.target;
  replaces_earlier_ = found.exists;
  if (found.beside) {
    const int descriptor = create_beside(target_, temporary_);
    if (descriptor >= 0) {
      keep_owner_and_permissions(descriptor, found);
      descriptor_ = descriptor;
      mode_ = Mode::kTemporary;
      return true;
    }
  }
  // In place: opened now, so that a name that cannot be written is refused
  // before anything else happens, but not cut short before the end.
  descriptor_ = open_in_place(name);
  if (descriptor_ < 0) {
    failure = file_failure("create", name, errno);
    return false;
  }
  created_in_place_ = !found.exists;
  mode_ = Mode::kInPlace;
  return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
  if (mode_ == Mode::kClosed || error_number_ != 0) return false;
  try {
    buffer_.append(static_cast<const char*>(bytes), size);
  } catch (const std::bad_alloc&) {
    error_number_ = ENOMEM;
    return false;
  }
  written_ += size;
  return mode_ == Mode::kInPlace || buffer_.size() < kWriteAt || flush_buffer();
}

bool OutputFile::flush_buffer() {
  if (error_number_ == 0 && !write_all(descriptor_, buffer_.data(), buffer_.size()))
    error_number_ = errno != 0 ? errno : EIO;
  buffer_.clear();
  return error_number_ == 0;
}

void OutputFile::close_descriptor() {
  if (descriptor_ < 0) return;
  if (close_file(descriptor_) != 0 && error_number_ == 0) error_number_ = errno;
  descriptor_ = -1;
}

bool OutputFile::commit(std::string& failure) {
  switch (mode_) {
    case Mode::kClosed:
      failure = "cannot write '" + name_ + "': it is not open";
      return false;
    case Mode::kStream:
      flush_buffer();
      close_descriptor();
      mode_ = Mode::kClosed;
      if (error_number_ != 0) {
        failure = file_failure("write", name_, error_number_);
        return false;
      }
      return true;
    case Mode::kInPlace:
      return write_in_place(failure);
    case Mode::kTemporary:
      return place_temporary(failure);
  }
  return false;
}

bool OutputFile::place_temporary(std::string& failure) {
  flush_buffer();
  // On the disk whole before it takes the name, so that the name never holds
  // a part of it, even after the machine stops.
  if (error_number_ == 0) error_number_ = sync_to_disk(descriptor_);
  // Complete, it is to outlive the run from here on (a temporary may go with
  // the process however that ends).
  if (error_number_ == 0) error_number_ = keep_temporary(descriptor_);
  close_descriptor();
  if (error_number_ != 0) {
    // A write that failed (a full disk, a size limit) never reaches the
    // name: the earlier file stays.
    failure = file_failure("write", name_, error_number_);
    abandon();
    return false;
  }
  bool moved;
  {
    EndingSignalsHeld held;  // the name holds the new file once it is unmarked
    // A file being renamed is open no more; the break must not close it.
    forget_unfinished_descriptor();
    moved = rename_over(temporary_, target_);
    if (moved) unmark_unfinished();
  }
  if (moved) {
    temporary_.clear();
    mode_ = Mode::kClosed;
    return true;
  }
  // The rename fails where the name is near the system's length limit, say:
  // the complete output goes in place instead, never under a hidden name.
  const int rename_error = errno;
  buffer_.clear();
  bool read_back = false;
  {
    Descriptor temporary(open_to_read_back(temporary_));
    if (temporary.fd >= 0) {
      char chunk[1 << 16];
      for (;;) {
        const long got = read_some(temporary.fd, chunk, sizeof chunk);
        if (got <= 0) {
          read_back = got == 0;
          break;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
      }
    }
  }
  // The temporary goes either way.
  remove_file(temporary_);
  descriptor_ = read_back ? open_in_place(name_) : -1;
  unmark_unfinished();
  temporary_.clear();
  if (!read_back || descriptor_ < 0) {
    close_descriptor();
    buffer_.clear();
    mode_ = Mode::kClosed;
    failure = "cannot put '" + name_ + "' in place: " + failure_reason(rename_error);
    return false;
  }
  created_in_place_ = !replaces_earlier_;
  mode_ = Mode::kInPlace;
  return write_in_place(failure);
}

bool OutputFile::write_in_place(std::string& failure) {
  if (error_number_ != 0) {
    failure = file_failure("write", name_, error_number_);
    abandon();
    return false;
  }
  {
    // No break half-way: the earlier file is overwritten whole or not at all.
    EndingSignalsHeld held;
    error_number_ = overwrite_whole(descriptor_, buffer_.data(), buffer_.size());
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  close_descriptor();
  if (error_number_ != 0) {
    failure = file_failure("write", name_, error_number_);
    // A name made for this output alone goes again; an earlier file is left
    // as the failed write left it.
    abandon();
    return false;
  }
  created_in_place_ = false;
  mode_ = Mode::kClosed;
  return true;
}

void OutputFile::abandon() {
  close_descriptor();
  if (!temporary_.empty()) {
    remove_file(temporary_);
    unmark_unfinished();
    temporary_.clear();
  }
  if (created_in_place_) {
    remove_file(name_);
    created_in_place_ = false;
  }
  buffer_.clear();
  mode_ = Mode::kClosed;
}
