/*
 * Runs Debian's python3 as a child process through run_process, either on a program passed as text
 * or on workbook_probe.py from the source tree, and returns its standard output. A nonzero exit
 * throws, carrying the child's standard error.
 */
#include "support/workbook_probe.h"

#include <stdexcept>

#include "support/process.h"

namespace tolvo::testing {

namespace {

// Debian's interpreter, which carries python3-openpyxl and python3-xlwt; a python3 earlier on
// PATH may not.
constexpr char kPython[] = "/usr/bin/python3";

}  // namespace

std::string run_python(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPython, "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run_process(argv);
  if (r.exit_status != 0) throw std::runtime_error("python3 failed: " + r.err);
  return r.out;
}

nlohmann::json probe_workbook(const std::filesystem::path& path) {
  ProcessResult r = run_process(
      {kPython, std::string(TOLVO_SOURCE_DIR) + "/tests/support/workbook_probe.py", path.string()});
  if (r.exit_status != 0) throw std::runtime_error("workbook probe failed: " + r.err);
  // The script's whole output is parsed as JSON, so anything else it prints makes parse throw.
  return nlohmann::json::parse(r.out);
}

}  // namespace tolvo::testing
