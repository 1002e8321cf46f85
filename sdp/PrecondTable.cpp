// The precondition table of a call dialog, read from the precondition lines of each SDP.
#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/Log.h"
#include "sdp/CallSdpTypes.h"
#include "sdp/SdpHelperResip.h"
#include "sdp/sdpcontainer/Sdp.h"
#include "sdp/sdpcontainer/SdpMediaLine.h"

using sdpcontainer::SdpMediaLine;

namespace {

// Values written by hand into the table may lie outside the name tables.
const char* NameOf(const char* const* names, unsigned count, int value) {
  return value >= 0 && static_cast<unsigned>(value) < count ? names[value] : "?";
}

const char* TypeName(int v) {
  return NameOf(SdpMediaLine::SdpPreConditionTypeString, SdpMediaLine::SdpPreConditionTypeCount,
                v);
}
const char* StatusName(int v) {
  return NameOf(SdpMediaLine::SdpPreConditionStatusTypeString,
                SdpMediaLine::SdpPreConditionStatusTypeCount, v);
}
const char* StrengthName(int v) {
  return NameOf(SdpMediaLine::SdpPreConditionStrengthTypeString,
                SdpMediaLine::SdpPreConditionStrengthTypeCount, v);
}
const char* DirName(int v) {
  return NameOf(SdpMediaLine::SdpPreConditionDirectionTypeString,
                SdpMediaLine::SdpPreConditionDirectionTypeCount, v);
}
const char* MediaName(int v) { return NameOf(SdpMediaLine::SdpMediaTypeString, SdpMediaLine::SdpMediaTypeCount, v); }

// The peer's confirmation request turned to our side: its local is our remote, its send our
// receive.
int MirrorStatus(int status) {
  if (status == SdpMediaLine::PRECONDITION_STATUS_LOCAL) return SdpMediaLine::PRECONDITION_STATUS_REMOTE;
  if (status == SdpMediaLine::PRECONDITION_STATUS_REMOTE) return SdpMediaLine::PRECONDITION_STATUS_LOCAL;
  return status;
}

int MirrorDir(int dir) {
  if (dir == SdpMediaLine::PRECONDITION_DIRECTION_SEND) return SdpMediaLine::PRECONDITION_DIRECTION_RECV;
  if (dir == SdpMediaLine::PRECONDITION_DIRECTION_RECV) return SdpMediaLine::PRECONDITION_DIRECTION_SEND;
  return dir;
}

void ReadLine(const SdpMediaLine& line, int mode, PrecondStatus& entry) {
  for (const auto& curr : line.getPreConditionCurrentStatus()) {
    if (curr.getStatus() != SdpMediaLine::PRECONDITION_STATUS_LOCAL) {
      IMS_LOG(2, "not handled curr %s %s", StatusName(curr.getStatus()),
              DirName(curr.getDirection()));
      continue;
    }
    if (mode == 1) {
      entry.mLocalType = 1;
      entry.mLocalCurrDir = curr.getDirection();
    } else {
      entry.mRemoteType = 1;
      entry.mRemoteCurrDir = curr.getDirection();
    }
  }
  for (const auto& des : line.getPreConditionDesiredStatus()) {
    const int status = des.getStatus();
    if (status != SdpMediaLine::PRECONDITION_STATUS_LOCAL &&
        status != SdpMediaLine::PRECONDITION_STATUS_REMOTE) {
      IMS_LOG(2, "not handled des %s %s %s", StatusName(status), StrengthName(des.getStrength()),
              DirName(des.getDirection()));
      continue;
    }
    const bool ours = (status == SdpMediaLine::PRECONDITION_STATUS_LOCAL) == (mode == 1);
    int32_t& strength = ours ? entry.mLocalDesStrength : entry.mRemoteDesStrength;
    int32_t& dir = ours ? entry.mLocalDesDir : entry.mRemoteDesDir;
    strength = std::min<int32_t>(strength, des.getStrength());
    dir = des.getDirection();
  }
  for (const auto& conf : line.getPreConditionConfirmStatus()) {
    entry.mConfStatusType = mode == 1 ? conf.getStatus() : MirrorStatus(conf.getStatus());
    entry.mConfDir = mode == 1 ? conf.getDirection() : MirrorDir(conf.getDirection());
  }
}

}  // namespace

std::string PrecondStatus::ToString() const {
  std::string s = "+++ PrecondStatus +++";
  s += std::string("\ncurr:") + TypeName(mLocalType) + " local " + DirName(mLocalCurrDir);
  s += std::string("\ncurr:") + TypeName(mRemoteType) + " remote " + DirName(mRemoteCurrDir);
  s += std::string("\ndes:") + TypeName(mLocalType) + " local " + StrengthName(mLocalDesStrength) +
       " " + DirName(mLocalDesDir);
  s += std::string("\ndes ") + TypeName(mRemoteType) + " remote " +
       StrengthName(mRemoteDesStrength) + " " + DirName(mRemoteDesDir);
  s += std::string("\nconf qos ") + StatusName(mConfStatusType) + " " + DirName(mConfDir);
  s += "\n--- PrecondStatus ---";
  return s;
}

void PrecondStatus::Print() const { IMS_LOG(2, "%s", ToString().c_str()); }

void PrecondTable::Print() const {
  IMS_LOG(2, "Precondition table voice: ");
  mVoice.Print();
  IMS_LOG(2, "Precondition table video: ");
  mVideo.Print();
}

void PrecondTable::Update(const resip::SdpContents* sdp, int mode) {
  IMS_LOG(2, "PrecondTable %s", "Update");
  if (sdp == nullptr) {
    IMS_LOG(1, "sdp can't be nullptr");
    return;
  }
  // The converter catches the stack's parse errors of a malformed peer body and gives null.
  // It reads a scratch copy: reading codecs rewrites a body's format list in place.
  resip::SdpContents scratch(*sdp);
  std::unique_ptr<sdpcontainer::Sdp> model(SdpHelperResip::createSdpFromResipSdp(scratch));
  if (!model) {
    IMS_LOG(1, "PrecondTable: SDP not read, table kept");
    return;
  }
  // The m= ports, in media-line order, read from the body the model was made of.
  std::vector<unsigned long> ports;
  for (const auto& medium : scratch.session().media()) ports.push_back(medium.port());

  const auto& lines = model->getMediaLines();
  if (lines.empty()) {
    mVoice = PrecondStatus();
    mVideo = PrecondStatus();
    Print();
    return;
  }
  bool voiceSeen = false;
  bool videoSeen = false;
  size_t index = 0;
  for (const SdpMediaLine* line : lines) {
    const size_t at = index++;
    if (line == nullptr) continue;
    PrecondStatus* entry = nullptr;
    switch (line->getMediaType()) {
      case SdpMediaLine::MEDIA_TYPE_AUDIO:
        entry = &mVoice;
        voiceSeen = true;
        break;
      case SdpMediaLine::MEDIA_TYPE_VIDEO:
        if (at < ports.size() && ports[at] == 0) {
          IMS_LOG(2, "video port 0 - reset video precondition");
          continue;
        }
        entry = &mVideo;
        videoSeen = true;
        break;
      default:
        IMS_LOG(2, "mediatype %s not handled", MediaName(line->getMediaType()));
        continue;
    }
    ReadLine(*line, mode, *entry);
  }
  if (!voiceSeen) mVoice = PrecondStatus();
  if (!videoSeen) mVideo = PrecondStatus();
  Print();
}
