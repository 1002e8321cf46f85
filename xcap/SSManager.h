#pragma once
// Supplementary services over XCAP.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class SSManager : public BaseManager {
 public:
  static constexpr int EVENT_GET_CALL_DIVERT_INFO = 101;
  static constexpr int EVENT_SET_CALL_DIVERT_INFO = 102;
  static constexpr int EVENT_GET_IN_CALL_BAR_INFO = 103;
  static constexpr int EVENT_SET_IN_CALL_BAR_INFO = 104;
  static constexpr int EVENT_GET_OUT_CALL_BAR_INFO = 105;
  static constexpr int EVENT_SET_OUT_CALL_BAR_INFO = 106;
  static constexpr int EVENT_GET_ORIG_ID_PRE_INFO = 107;
  static constexpr int EVENT_GET_ORIG_ID_REST_INFO = 109;
  static constexpr int EVENT_SET_ORIG_ID_REST_INFO = 110;
  static constexpr int EVENT_GET_TERM_ID_PRE_INFO = 111;
  static constexpr int EVENT_GET_TERM_ID_REST_INFO = 113;
  static constexpr int EVENT_GET_CALL_WAIT_INFO = 115;
  static constexpr int EVENT_SET_CALL_WAIT_INFO = 116;
  static constexpr int EVENT_GET_SIMSERV_DOC_INFO = 118;
  static constexpr int EVENT_SS_UPDATE_DNS = 130;
  static constexpr int EVENT_UPDATE_AKA_RESP = 152;
  static constexpr int EVENT_SS_UPDATE_GBA_KEY = 153;
  static constexpr int EVENT_SS_RESET_CONFIGURE = 161;

  explicit SSManager(ZelIms* root);
  ~SSManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "SS-MGR"; }
};
