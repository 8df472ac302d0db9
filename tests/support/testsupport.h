// Helpers shared by the tests: scratch directories, files, running programs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace torrix::test {

// Output and exit status of a shell command (stdout and stderr together).
struct CommandResult {
  int status = -1; // exit status, or 128 + signal number
  std::string output;
};
CommandResult RunCommand(const std::string& command);

// A fresh empty directory under the system's temporary directory, removed with its content
// when the object goes.
class ScratchDir {
public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Path of a file under tests/data.
std::string DataFile(const std::string& name);
// The cases of kind in a file of an independent script under tests/data (name as DataFile
// takes it): every line that starts with the word kind, its numbers after that word.
std::vector<std::vector<double>> ScriptCases(const std::string& name, const std::string& kind);
// The "key value" lines of such a file, by key (a missing file fails the test that asks).
std::map<std::string, double> ScriptValues(const std::string& name);
// A program of this build, by its path in the build folder (programs/torrixvzo64): found from
// the running test program's place, tests/<folder>/<program>, so that no test file holds a path
// of the build folder and every build compiles it alike.
std::string BuiltProgram(const std::string& relative);
// mpirun with the tests' options, after the environment that TORRIX_MPIRUN_ENV gives it (the
// sanitizer build's leak check off).
std::string MpiRun();
// Quotes text for the shell.
std::string ShellQuote(const std::string& text);
// True when `xmllint --noout` accepts the file; the linter's complaint goes to complaint.
bool XmlWellFormed(const std::string& path, std::string* complaint = nullptr);

} // namespace torrix::test

#define TORRIX_MPIRUN ::torrix::test::MpiRun()
#ifdef TORRIX_VZO_PROGRAM
#define TORRIX_VZO_BIN ::torrix::test::BuiltProgram(TORRIX_VZO_PROGRAM)
#endif
#ifdef TORRIX_MPI_PROGRAM
#define TORRIX_MPI_BIN ::torrix::test::BuiltProgram(TORRIX_MPI_PROGRAM)
#endif
