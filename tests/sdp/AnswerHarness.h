#pragma once
// Answers as call control asks for them: a received offer (from a fixture file or lines),
// the candidate answer with the dialog updated as call control updates it, and views of an
// answer body by m= line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/sdp/OfferHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace sdptest {

// The lines of an offer under tests/data/sdp/offers/.
inline std::vector<std::string> OfferFile(const std::string& name) {
  std::ifstream in(std::string(ZEL_TEST_DATA) + "/sdp/offers/" + name);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Lines with some replaced: each pair is (prefix of the line to replace, new line); a new
// line of "" drops the line, a prefix of "+" appends the new line.
inline std::vector<std::string> Edit(std::vector<std::string> lines,
                                     const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& edit : edits) {
    if (edit.first == "+") {
      lines.push_back(edit.second);
      continue;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].compare(0, edit.first.size(), edit.first) != 0) continue;
      if (edit.second.empty()) {
        lines.erase(lines.begin() + static_cast<long>(i));
      } else {
        lines[i] = edit.second;
      }
      break;
    }
  }
  return lines;
}

// The same edits inside the first medium of that type only ("+" appends to it).
inline std::vector<std::string> EditMedium(
    const std::vector<std::string>& lines, const std::string& media,
    const std::vector<std::pair<std::string, std::string>>& edits) {
  size_t begin = lines.size();
  size_t end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (begin == lines.size() && lines[i].compare(0, 2 + media.size(), "m=" + media) == 0) {
      begin = i;
    } else if (begin != lines.size() && lines[i].compare(0, 2, "m=") == 0) {
      end = i;
      break;
    }
  }
  if (begin == lines.size()) return lines;
  std::vector<std::string> block(lines.begin() + static_cast<long>(begin),
                                 lines.begin() + static_cast<long>(end));
  block = Edit(block, edits);
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(begin));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), lines.begin() + static_cast<long>(end), lines.end());
  return out;
}

class AnswerHarness {
 public:
  explicit AnswerHarness(const OfferSetup& setup = OfferSetup(), bool videoFeature = true)
      : mOffers(setup) {
    if (videoFeature) profile()->mFeatureList.push_back(6);
  }

  SdpCreator& creator() { return mOffers.creator(); }
  ImsUserProfile* profile() { return mOffers.profile(); }
  CallDialog& dialog() { return mOffers.dialog(); }
  OfferHarness& offers() { return mOffers; }

  // The candidate answer of one received offer. On success the dialog keeps the candidate
  // and a copy of the offer as its remote SDP, as call control does.
  int Answer(const std::vector<std::string>& offerLines, resip::SdpContents& out) {
    ReceivedSdp offer(offerLines);
    offer.get()->session();
    const int result = creator().CreateCandidateSdpAnswer(out, &dialog(), offer.get());
    if (result == 0) {
      dialog().SetCandidateSdp(&out);
      dialog().SetRemoteSdp(offer.get());
    }
    return result;
  }

  // The candidate went out: it is what this end last used.
  void Sent(const resip::SdpContents& sdp) { dialog().SetLocalSdp(&sdp); }

 private:
  OfferHarness mOffers;
};

inline std::vector<std::string> BodyLines(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    if (end == std::string::npos) end = body.size();
    lines.push_back(body.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The m= lines of a body, each port other than 0 written "X".
inline std::vector<std::string> MLines(const std::string& body) {
  std::vector<std::string> out;
  for (const std::string& line : BodyLines(body)) {
    if (line.compare(0, 2, "m=") != 0) continue;
    size_t first = line.find(' ');
    size_t second = line.find(' ', first + 1);
    const std::string port = line.substr(first + 1, second - first - 1);
    out.push_back(line.substr(0, first + 1) + (port == "0" ? "0" : "X") + line.substr(second));
  }
  return out;
}

// The lines of the body's n-th medium, its m= line first; the session lines for n = -1.
inline std::vector<std::string> Block(const std::string& body, int n) {
  std::vector<std::string> out;
  int index = -1;
  for (const std::string& line : BodyLines(body)) {
    if (line.compare(0, 2, "m=") == 0) ++index;
    if (index == n) out.push_back(line);
  }
  return out;
}

// Every expected entry begins some line of the block; no line begins with an unwanted one.
inline ::testing::AssertionResult HasLines(const std::vector<std::string>& block,
                                           const std::vector<std::string>& wanted,
                                           const std::vector<std::string>& unwanted = {}) {
  std::string text;
  for (const std::string& line : block) text += line + "\n";
  for (const std::string& entry : wanted) {
    bool found = false;
    for (const std::string& line : block) found = found || line.compare(0, entry.size(), entry) == 0;
    if (!found) return ::testing::AssertionFailure() << "no line \"" << entry << "\" in\n" << text;
  }
  for (const std::string& entry : unwanted) {
    for (const std::string& line : block) {
      if (line.compare(0, entry.size(), entry) == 0) {
        return ::testing::AssertionFailure() << "unwanted \"" << line << "\" in\n" << text;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The values of one attribute in a block, in order ("a=name:value" lines).
inline std::vector<std::string> BlockValues(const std::vector<std::string>& block,
                                            const std::string& name) {
  std::vector<std::string> out;
  const std::string prefix = "a=" + name + ":";
  for (const std::string& line : block) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

}  // namespace sdptest
