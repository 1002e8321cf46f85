#pragma once
// The Reason header values (RFC 3326) that call control puts on a BYE or CANCEL, kept in one
// place so that every sender names the same literal protocol, cause, text and parameters.
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/CallRecords.h"

namespace CallEndReasons {

// One row: cause -1 writes no cause parameter; params are "name=value" texts.
struct Row {
  const char* mProtocol;
  int mCause;
  const char* mText;
  const char* mParam;  // null for none
};

// An early dialog closed because another dialog of the same INVITE was opened.
inline constexpr Row kNewDialogEstablished{"USER", 108, "New Dialog Established", nullptr};
inline constexpr Row kDedicatedBearerTimeout{"SIP", -1, "Dedicated Bearer Timeout", nullptr};
inline constexpr Row kPreconditionTimeout{"SIP", -1, "Precondition Timeout", nullptr};
inline constexpr Row kInternalError{"SIP", -1, "Internal Error", nullptr};
inline constexpr Row kSessionUpdateFailed{"SIP", -1, "Session Update Failed", nullptr};
inline constexpr Row kServerInternalError{"SIP", -1, "Server Internal Error", nullptr};
inline constexpr Row kInvalidSdp{"SIP", -1, "Invalid SDP offer or answer", nullptr};
inline constexpr Row kCallRejectedByUser{"SIP", -1, "Call Rejected By User", nullptr};
inline constexpr Row kDeregistered{"USER", 101, "User triggered", "fc=9501"};
inline constexpr Row kUserAddedToConference{"SIP", -1, "User Added to Conference", nullptr};
inline constexpr Row kAddedToConferenceCause200{"SIP", 200, "", nullptr};
inline constexpr Row kFarDeviceJoined{"SIP", -1, "Far Device Joined N-way Call", nullptr};
inline constexpr Row kSessionExpired{"SIP", -1, "Session Expired", nullptr};
inline constexpr Row kSessionExpiredHyphen{"SIP", -1, "Session-Expired", nullptr};
inline constexpr Row kSessionExpireKorea{"SIP", 103, "Session-Expire", "fc=9602"};
inline constexpr Row kRtpRtcpTimeout{"SIP", -1, "RTP-RTCP Timeout", nullptr};
inline constexpr Row kRtpTimeout408{"SIP", 408, "RTP Timeout", nullptr};
inline constexpr Row kRtpTimeoutKorea{"RTP", 102, "RTP timeout", "fc=9563"};
inline constexpr Row kRtpTimeout{"SIP", -1, "RTP timeout", nullptr};
inline constexpr Row kRtcpTimeout{"SIP", -1, "RTCP timeout", nullptr};
// A conference REFER got an unexpected answer and the conference ends.
inline constexpr Row kConferenceEnded{"SIP", -1, "", nullptr};

inline constexpr const Row* kAll[] = {
    &kNewDialogEstablished,  &kDedicatedBearerTimeout,    &kPreconditionTimeout,
    &kInternalError,         &kSessionUpdateFailed,       &kServerInternalError,
    &kInvalidSdp,            &kCallRejectedByUser,        &kDeregistered,
    &kUserAddedToConference, &kAddedToConferenceCause200, &kFarDeviceJoined,
    &kSessionExpired,        &kSessionExpiredHyphen,      &kSessionExpireKorea,
    &kRtpRtcpTimeout,        &kRtpTimeout408,             &kRtpTimeoutKorea,
    &kRtpTimeout,            &kRtcpTimeout,               &kConferenceEnded,
};

// A new reason of one row, owned by the caller; its extra value is 0.
inline std::unique_ptr<CallEndData::Reason> Make(const Row& row) {
  std::vector<std::string> params;
  if (row.mParam) params.emplace_back(row.mParam);
  return std::make_unique<CallEndData::Reason>(row.mProtocol, row.mCause, row.mText, params, 0);
}

}  // namespace CallEndReasons
