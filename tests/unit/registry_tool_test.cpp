// korvan-reg, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the korvan-reg command through a shell and checks its exit status, printed text and effect
// on the database file. Each test has its own temporary directory; Run builds a quoted command
// line against the database there, so the commands of one test build on each other through that
// file. The statuses expected are 0 for success, 1 for something not found or refused, 2 for a bad
// command line or bad data and 3 for a file that cannot be used.
struct Outcome {
  int status;
  std::string output;  // standard output and error together
};

// Inside single quotes the shell changes nothing, so backslashes, % and line breaks arrive as
// written. A quote in the text closes the string, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'. Empty text becomes '', which still counts as an argument.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class RegistryTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvan-regtool-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    file_ = dir_ + "/registry.db";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  Outcome Run(const std::vector<std::string>& args) {
    std::string command = "HOME=" + ShellQuoted(dir_) + " XDG_CONFIG_HOME= " KORVAN_REG_TOOL;
    command += " --file " + ShellQuoted(file_);
    for (const std::string& arg : args) command += " " + ShellQuoted(arg);
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // -1 stands for a shell that did not start or a run ended by a signal; no test expects it, so
    // either one fails the check.
    Outcome outcome{-1, ""};
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    // Reads to the end before pclose, so a long output cannot block the tool on a full pipe.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }
  std::string Content() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_, file_;
};

TEST_F(RegistryTool, SetGetListAndExport) {
  const std::vector<std::vector<std::string>> writes{
      {"set", "HKCU\\Software\\App", "Quote", "say \"hi\" C:\\dir"},
      {"set", "hkey_current_user\\software\\app\\", "Count", "42", "REG_DWORD"},
      {"set", "HKCU\\Software\\App", "Raw", "00ff10", "reg_binary"},
      {"set", "HKCU\\Software\\App", "", "two\nlines"},
      {"set", "HKCU\\Software\\App", "Path", "%HOME%", "REG_EXPAND_SZ"},
      {"create", "HKLM\\Empty"},
  };
  for (const auto& args : writes) EXPECT_EQ(Run(args).status, 0) << args[1];
  // Written as Count and read as count: value names ignore case.
  const Outcome got = Run({"get", "HKCU\\Software\\App", "count"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.output, "42\n");
  EXPECT_EQ(Run({"list", "HKCU\\Software"}).output, "App\\\nMicrosoft\\\n");
  // Values come in the order they were written, not by name.
  EXPECT_EQ(Run({"list", "HKCU\\Software\\App"}).output,
            "Quote\tREG_SZ\tsay \"hi\" C:\\dir\nCount\tREG_DWORD\t42\nRaw\tREG_BINARY\t00ff10\n"
            "(default)\tREG_SZ\ttwo\nlines\nPath\tREG_EXPAND_SZ\t%HOME%\n");
  // 42 is 0x2a, padded to eight digits. Text with a line break cannot stand in quotes, so it goes
  // out as hex(1) bytes with a closing 00.
  EXPECT_EQ(Run({"export", "HKCU\\Software\\App"}).output,
            "; KORVAN registry export of " + file_ + "\n\n"
            "[HKEY_CURRENT_USER\\Software\\App]\n"
            "\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\"\n"
            "\"Count\"=dword:0000002a\n"
            "\"Raw\"=hex:00,ff,10\n"
            "@=hex(1):74,77,6f,0a,6c,69,6e,65,73,00\n"
            "\"Path\"=hex(2):25,48,4f,4d,45,25,00\n\n");
  const Outcome all = Run({"export"});
  EXPECT_NE(all.output.find("[HKEY_LOCAL_MACHINE\\Empty]\n"), std::string::npos) << all.output;
  // Line breaks in names never make lines of their own.
  EXPECT_EQ(Run({"set", "HKCU\\Odd\nKey", "evil\"\n[HKEY_LOCAL_MACHINE\\Fake]", "x"}).status, 0);
  EXPECT_EQ(Run({"export", "HKCU\\Odd\nKey"}).output,
            "; KORVAN registry export of " + file_ + "\n\n"
            "[HKEY_CURRENT_USER\\Odd\\nKey]\n"
            "\"evil\\\"\\n[HKEY_LOCAL_MACHINE\\\\Fake]\"=\"x\"\n\n");
}

TEST_F(RegistryTool, FailuresSayWhatIsWrong) {
  Run({"set", "HKCU\\A\\B", "v", "x"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The order matters, as all cases share one file: delete-value removes v under the name V, so
  // the get after it must fail. An empty message is found in any output.
  const Case cases[] = {
      {{"get", "HKCU\\A\\B", "missing"}, 1, "no value \"missing\""},
      {{"list", "HKCU\\Nothing"}, 1, "HKEY_CURRENT_USER\\Nothing: not found"},
      {{"delete-key", "HKCU\\A"}, 1, "use delete-key -r"},
      {{"delete-key", "HKCU"}, 1, "a root key is never deleted"},
      {{"set", "HKCU\\A", "n", "x12", "REG_DWORD"}, 2, "is not data of type"},
      {{"list", "Software\\A"}, 2, "does not begin with a root key"},
      {{"frobnicate"}, 2, "see korvan-reg --help"},
      {{"delete-value", "HKCU\\A\\B", "V"}, 0, ""},
      {{"get", "HKCU\\A\\B", "v"}, 1, "no value"},
      {{"delete-key", "-r", "HKCU\\A"}, 0, ""},
      {{"list", "HKCU\\A"}, 1, "not found"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args[0] << " " << outcome.output;
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
  }
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can only match there, so this tests the prefix.
  EXPECT_EQ(help.output.rfind("usage: korvan-reg", 0), 0u);
}

TEST_F(RegistryTool, UnusableFiles) {
  std::ofstream(file_) << "not a database at all";
  for (const char* command : {"list", "create"}) {
    const Outcome outcome = Run({command, "HKCU\\X"});
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.output.find(file_ + " is not a registry database"), std::string::npos)
        << outcome.output;
  }
  EXPECT_EQ(Content(), "not a database at all");
  // The bad file has to go first, as the tool refuses to write over it.
  std::remove(file_.c_str());
  Run({"set", "HKCU\\X", "v", "kept"});
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  const Outcome read = Run({"get", "HKCU\\X", "v"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.output, "kept\n");
  const Outcome write = Run({"set", "HKCU\\X", "v", "changed"});
  EXPECT_EQ(write.status, 3);
  EXPECT_NE(write.output.find(file_ + " is read-only: nothing was changed"), std::string::npos)
      << write.output;
  EXPECT_EQ(Run({"get", "HKCU\\X", "v"}).output, "kept\n");
  // The file is still the read-only one from above.
  const Outcome missing_dir = Run({"check"});
  EXPECT_EQ(missing_dir.output, file_ + ": usable (read-only)\n");
}

}  // namespace
