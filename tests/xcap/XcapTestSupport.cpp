/*
 * Writes test settings into the shared configuration and prepares XML text for comparison, either
 * by stripping layout or by asking the external xmllint tool.
 */
#include "tests/xcap/XcapTestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "runtime/ZelIms.h"
#include "tests/support/TempDir.h"
#include "ua/ConfigManager.h"

namespace xcaptest {

// Every field is written, so a default Settings also clears strings an earlier test left behind.
void Apply(const Settings& s) {
  GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
  global->mXdmConfig.mMno = s.op;
  SsConfig& ss = global->mSsConfig;
  ss.mSsFlag8 = s.prefix;
  ss.mSsFlag3 = s.divSelector;
  ss.mSsFlag4 = s.barrSelector;
  ss.mSsInt1 = s.int1;
  ss.mCFB = s.cfb;
  ss.mCFNRy = s.cfnry;
  ss.mCFNoReplyTimer = s.cfNoReplyTimer;
  ss.mCFNL = s.cfnl;
  ss.mCFNRc = s.cfnrc;
  ss.mCFU = s.cfu;
  ss.mBAOC = s.baoc;
  ss.mBOIC = s.boic;
  ss.mBOICexHC = s.boicExHc;
  ss.mBAIC = s.baic;
  ss.mBICROAM = s.bicroam;
  ss.mACR = s.acr;
}

std::string Normalize(const std::string& xml) {
  // Removes white space only where it fills the gap between two tags: "<a>\n <b> x </b>\n</a>"
  // becomes "<a><b> x </b></a>". The pattern is static and so compiled once.
  static const std::regex between(">\\s+<");
  std::string out = std::regex_replace(xml, between, "><");
  size_t first = out.find_first_not_of(" \t\r\n");
  size_t last = out.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? "" : out.substr(first, last - first + 1);
}

std::optional<std::string> XmllintComplaint(const std::string& xml) {
  // The shell's exit status tells whether the tool is installed; without it there is no verdict,
  // which differs from an empty complaint.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return std::nullopt;
  zeltest::TempDir dir;
  std::string file = dir.Write("out.xml", xml);
  // Error output is merged into standard output because popen reads only the latter.
  std::string command = "xmllint --noout '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::string("xmllint could not be started");
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pclose(pipe);
  // A failed run returns its output unfiltered, or "failed" when it printed nothing, so the result
  // is never empty in that case.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return output.empty() ? "failed" : output;
  // Keep only complaints other than the unbound prefixes.
  std::string complaints;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    // The last line may lack its line feed; it then runs to the end of the output.
    std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? output.size() : end + 1;
    if (line.find("error") != std::string::npos && line.find("namespace error") == std::string::npos) {
      complaints += line + "\n";
    }
  }
  return complaints;
}

std::string Fixture(const std::string& name) { return zeltest::ReadTestData("xcap/" + name); }

}  // namespace xcaptest
