// output.cc -- an output file put in place only when it is complete: the
// policy, the same on every platform, over the calls of output_system.h.
#include <cerrno>
#include <new>
#include <string>

#include "files/files.h"
#include "files/output_system.h"
#include "files/system.h"

namespace {

// Bytes gathered before a write: few large writes, whatever the caller hands
// over (giflib hands over blocks of 255 bytes).
constexpr size_t kWriteAt = size_t{64} << 10;

// The most bytes of an earlier file that an output written over it in place
// keeps in memory, to put them back should the write fail. A larger file is
// not written over: where it must be written in place, the output is
// refused.
constexpr std::uintmax_t kLargestKept = std::uintmax_t{256} << 20;

std::string too_large_to_keep(const std::string& name) {
  return "cannot write '" + name + "' in place: it holds more than " +
         std::to_string(kLargestKept >> 20) +
         " MiB, more than korvex keeps to put back should the write fail";
}

std::string name_gone(const std::string& name) {
  return "cannot write '" + name + "': it was removed while korvex ran; nothing was written";
}

std::string name_taken(const std::string& name) {
  return "cannot write '" + name +
         "': another file took its name while korvex ran; that file is left as it is";
}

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
        descriptor = create_temporary(temporary);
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
  earlier_ = FileIdentity{};
  OutputName found;
  if (!examine_output_name(name, found, failure)) return false;
  if (found.stream >= 0) {
    descriptor_ = found.stream;
    mode_ = Mode::kStream;
    return true;
  }
  target_ = found.target;
  replaces_earlier_ = found.exists;
  earlier_ = found.identity;
  if (found.beside) {
    const int descriptor = create_beside(target_, temporary_);
    if (descriptor >= 0) {
      keep_owner_and_permissions(descriptor, found);
      descriptor_ = descriptor;
      mode_ = Mode::kTemporary;
      return true;
    }
  }
  // In place: the file opened now, so that a name that cannot be written is
  // refused before anything else happens, but not cut short before the end.
  if (found.exists && found.size > kLargestKept) {
    failure = too_large_to_keep(name);
    return false;
  }
  if (!open_target_in_place(failure)) return false;
  mode_ = Mode::kInPlace;
  return true;
}

bool OutputFile::open_target_in_place(std::string& failure) {
  if (replaces_earlier_) {
    // The file of the name at the start, never one that took its place since.
    descriptor_ = open_existing(target_);
    if (descriptor_ < 0) {
      failure = errno == ENOENT ? name_gone(name_)
                : errno == ELOOP ? name_taken(name_)
                                 : file_failure("create", name_, errno);
      return false;
    }
    if (!earlier_.known || identity_of(descriptor_) != earlier_) {
      close_descriptor();
      error_number_ = 0;
      failure = name_taken(name_);
      return false;
    }
    return true;
  }
  // A name made for this output, known to the ending signals from the moment
  // it is there, so that a run broken off leaves no empty file under it.
  {
    EndingSignalsHeld held;
    descriptor_ = create_new(target_);
    if (descriptor_ >= 0) mark_unfinished(target_, descriptor_);
  }
  if (descriptor_ < 0) {
    failure = errno == EEXIST ? name_taken(name_) : file_failure("create", name_, errno);
    return false;
  }
  created_in_place_ = true;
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
  if (error_number_ != 0) {
    // A write that failed (a full disk, a size limit) never reaches the
    // name: the earlier file stays.
    failure = file_failure("write", name_, error_number_);
    abandon();
    return false;
  }
  int place_error;
  {
    EndingSignalsHeld held;  // the name holds the new file once it is unmarked
    place_error = put_in_place(descriptor_, temporary_, target_);
    if (place_error == 0) unmark_unfinished();
  }
  if (place_error == 0) {
    // Synced and named, the output stands whatever closing it reports;
    // closed, the file keeps the target's name alone.
    close_descriptor();
    error_number_ = 0;
    temporary_.clear();
    mode_ = Mode::kClosed;
    return true;
  }
  // The name cannot be given where it is near the system's length limit,
  // say, or where another user's file took a new name in a sticky folder:
  // the complete output goes in place instead, never under a hidden name,
  // and only into the file the name led to at the start.
  bool read_back;
  try {
    read_back = read_whole(descriptor_, buffer_) == 0;
  } catch (const std::bad_alloc&) {
    read_back = false;
  }
  // The temporary goes either way.
  forget_unfinished_descriptor();
  close_descriptor();
  error_number_ = 0;
  remove_file(temporary_);
  unmark_unfinished();
  temporary_.clear();
  if (!read_back) {
    buffer_.clear();
    mode_ = Mode::kClosed;
    failure = "cannot put '" + name_ + "' in place: " + failure_reason(place_error);
    return false;
  }
  if (!open_target_in_place(failure)) {
    abandon();
    return false;
  }
  mode_ = Mode::kInPlace;
  return write_in_place(failure);
}

bool OutputFile::write_in_place(std::string& failure) {
  auto fail = [&](std::string why) {
    failure = std::move(why);
    abandon();
    return false;
  };
  if (error_number_ != 0) return fail(file_failure("write", name_, error_number_));
  // Another program's lock is waited for with the ending signals free: a
  // break then ends the run before a byte has changed.
  const Lock lock = lock_whole(descriptor_);
  if (lock == Lock::kHeldByAnother)
    return fail("cannot write '" + name_ + "': another program has held it locked for " +
                std::to_string(kLockWaitSeconds) + " seconds; it is left as it was");
  // The lock goes with the descriptor, which every way out of here closes.
  // A name made for this output is to outlive the run from here on, as a
  // complete temporary is (it may go with the process until it is kept, and
  // then nothing may open it by its name); until it is written whole the
  // ending signals still take it away.
  if (created_in_place_) {
    if (const int error = keep_temporary(descriptor_); error != 0)
      return fail(file_failure("write", name_, error));
  }
  // The name must still lead to this file: the output goes nowhere else, and
  // a name that went away or another file took is no success.
  const FileIdentity now = identity_at(target_);
  if (!now.known || now != identity_of(descriptor_)) {
    // Whatever the name shows now is not this output's to remove.
    unmark_unfinished();
    created_in_place_ = false;
    return fail(now.known ? name_taken(name_) : name_gone(name_));
  }
  // What an earlier file holds, to be put back should the write fail
  // half-way; a file korvex may not read is not written over.
  std::string earlier;
  if (!created_in_place_) {
    std::uintmax_t earlier_size = 0;
    if (!size_of(descriptor_, earlier_size)) return fail(file_failure("write", name_, errno));
    if (earlier_size > kLargestKept) return fail(too_large_to_keep(name_));
    try {
      if (const int error = read_whole(descriptor_, earlier); error != 0)
        return fail(error == EBADF ? "cannot write '" + name_ +
                                         "' in place: korvex may not read what it holds, to "
                                         "put it back should the write fail"
                                   : file_failure("write", name_, error));
    } catch (const std::bad_alloc&) {
      return fail(file_failure("write", name_, ENOMEM));
    }
  }
  // A full disk or a size limit refuses the output before it touches the
  // earlier file.
  if (const int error = make_room(descriptor_, target_, earlier.size(), buffer_.size()); error != 0)
    return fail(file_failure("write", name_, error));
  {
    // No break half-way: the earlier file is overwritten whole or not at all.
    EndingSignalsHeld held;
    error_number_ = write_over(descriptor_, buffer_.data(), buffer_.size());
    if (error_number_ == 0) error_number_ = sync_to_disk(descriptor_);
    if (error_number_ != 0) {
      // The write failed part-way all the same (an error of the disk, a disk
      // another program filled since): the earlier bytes go back.
      write_over(descriptor_, earlier.data(), earlier.size());
      sync_to_disk(descriptor_);
    } else {
      unmark_unfinished();
      created_in_place_ = false;
    }
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (lock == Lock::kTaken) unlock_whole(descriptor_);
  close_descriptor();
  if (error_number_ != 0) return fail(file_failure("write", name_, error_number_));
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
    // A name made for this output alone goes again.
    remove_file(target_);
    unmark_unfinished();
    created_in_place_ = false;
  }
  buffer_.clear();
  mode_ = Mode::kClosed;
}
