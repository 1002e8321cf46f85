#pragma once
// Value types of the call service carried by the call records. The enumerations have a fixed
// int underlying type: the records store them as the host sends them, named or not.
#include <string>

// Call types of an offer; the call service gives the remaining values their meaning.
enum CallType : int {
  IMS_CALL_TYPE_NONE = 0,
  IMS_CALL_TYPE_VOICE = 1,
  IMS_CALL_TYPE_VIDEO = 2,
  // One-way video: the SDP's video is sendonly (RX) or recvonly (TX) while audio is sendrecv.
  IMS_CALL_TYPE_VIDEO_RX = 3,
  IMS_CALL_TYPE_VIDEO_TX = 4,
  IMS_CALL_TYPE_AUDIO_CONF = 5,
  IMS_CALL_TYPE_VIDEO_CONF = 6,
  IMS_CALL_TYPE_E911_VOICE = 7,
  IMS_CALL_TYPE_E911_VIDEO = 8,
  IMS_CALL_TYPE_TTY = 9,
  IMS_CALL_TYPE_USSD = 12,
  IMS_CALL_TYPE_RTT_VOICE = 14,
  IMS_CALL_TYPE_RTT_VIDEO = 15,
  IMS_CALL_TYPE_RTT_E911_VOICE = 18,
  IMS_CALL_TYPE_RTT_E911_VIDEO = 19,
};

// Direction of a call, as the call service numbers it.
enum CALL_DIRECTION : int {};

// What happened to the participants of a conference report.
enum ConfCallEvent : int {
  PARTICIPANT_ADDED = 0,
  PARTICIPANT_REMOVED = 1,
  PARTICIPANT_UPDATED = 2,
};

// Status of one conference participant; 0 is no status.
enum ConfParticipantStatus : int {
  PARTICIPANT_INVITING = 1,
  PARTICIPANT_ACTIVE = 2,
  PARTICIPANT_REMOVING = 3,
  PARTICIPANT_NON_ACTIVE = 4,
  PARTICIPANT_ALERTING = 5,
  PARTICIPANT_ON_HOLD = 6,
};

// One conference participant; the host reads copies of it, so the field order is fixed.
struct ConfParticipant {
  int mId = 0;
  std::string mUri;
  ConfParticipantStatus mStatus = static_cast<ConfParticipantStatus>(0);
  int mSessionId = 0;
  int mLegId = -1;
  int mReferId = -1;
  std::string mNotifiedUri;
};

// The dialog of a call; records only borrow it.
class CallDialog;
