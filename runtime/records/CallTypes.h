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

// What CallStatus::mCallStatus (notification 10004) reports of a call. An outgoing call goes
// through TRYING, CALLING, ALERTING or EARLY_MEDIA (FORWARDED on the way) to ACTIVE; an
// incoming one through RINGING to ACTIVE; every call ends with ENDED. A status is not reported
// twice in a row, but ACTIVE, HELD_BY_PEER and ENDED are.
enum CallStatusValue : int {
  CALL_STATUS_TRYING = 1,        // our INVITE's 100 Trying
  CALL_STATUS_CALLING = 2,       // our INVITE is out; again when an early dialog that rang ends
  CALL_STATUS_RINGING = 3,       // an incoming call waits for the user
  CALL_STATUS_ALERTING = 4,      // the peer rings (180, or a 183 without early media)
  CALL_STATUS_FORWARDED = 5,     // a 181 Call Is Being Forwarded
  CALL_STATUS_ACTIVE = 8,        // connected both ways (after the ACK), or resumed
  CALL_STATUS_HELD = 9,          // held by us
  CALL_STATUS_HELD_BY_PEER = 10,  // held by the peer, or the network plays a hold tone
  CALL_STATUS_ENDED = 11,        // the call is over; the code says why
  CALL_STATUS_EARLY_MEDIA = 12,  // the peer's early media plays
  CALL_STATUS_INACTIVE = 13,     // no media either way
  CALL_STATUS_MODIFIED = 14,     // the call type changed, or (Korean carriers) a transfer failed
  CALL_STATUS_SESSION_PROGRESS = 15,  // a 183 Session Progress arrived
  CALL_STATUS_REFRESH_FAILED = 16,    // a session refresh UPDATE was answered 503
  CALL_STATUS_CONTENTS = 17,     // a MESSAGE or INFO body of the call (USSD) in the record
  CALL_STATUS_INFO_ANSWERED = 19,     // the answer to the host's INFO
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
