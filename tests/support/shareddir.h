// A scratch directory that every process of an MPI test sees under the same path: process 0
// makes it and removes it when all processes are done with it.
#pragma once

#include "core/procexchange.h"
#include "tests/support/testsupport.h"

#include <memory>
#include <string>

namespace torrix::test {

class SharedDir {
public:
  explicit SharedDir(const std::string& tag) { // collective
    if (px::Rank() == 0) {
      dir_ = std::make_unique<ScratchDir>(tag);
      path_ = dir_->Path();
    }
    px::Broadcast(path_, 0);
  }
  ~SharedDir() { // collective
    px::Barrier();
    dir_.reset();
  }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::unique_ptr<ScratchDir> dir_;
  std::string path_;
};

} // namespace torrix::test
