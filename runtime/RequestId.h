#pragma once
// The host's request identifiers (one block per service) and the names the library prints
// for request and notification identifiers.
#include "runtime/ZelExport.h"

class ZEL_EXPORT RequestId {
 public:
  static constexpr int REQUEST_IMS_REGI_BASE_ID = 100;
  static constexpr int REQUEST_UPDATE_COMMON_CONFIG = 101;
  static constexpr int REQUEST_UA_CREATION = 102;
  static constexpr int REQUEST_UA_DELETION = 103;
  static constexpr int REQUEST_REGISTRATION = 104;
  static constexpr int REQUEST_UPDATE_AKA_RESPONSE = 105;
  static constexpr int REQUEST_DNS_QUERY = 106;
  static constexpr int REQUEST_SET_PREFERRED_IMPU = 107;
  static constexpr int REQUEST_NETWORK_SUSPENDED = 108;
  static constexpr int REQUEST_UPDATE_FEATURE_TAG = 109;
  static constexpr int REQUEST_UPDATE_VCE_CONFIG = 110;
  static constexpr int REQUEST_UPDATE_SIM_INFO = 111;
  static constexpr int REQUEST_CALL_BASE_ID = 200;
  static constexpr int REQUEST_MAKE_CALL = 201;
  static constexpr int REQUEST_END_CALL = 202;
  static constexpr int REQUEST_HOLD_CALL = 203;
  static constexpr int REQUEST_RESUME_CALL = 204;
  static constexpr int REQUEST_ACCEPT_CALL = 205;
  static constexpr int REQUEST_UPDATE_CALL = 206;
  static constexpr int REQUEST_SEND_DTMF = 207;
  static constexpr int REQUEST_MAKE_USSD = 208;
  static constexpr int REQUEST_MAKE_CONFCALL = 209;
  static constexpr int REQUEST_ADD_CONFCALL = 210;
  static constexpr int REQUEST_REMOVE_CONFCALL = 211;
  static constexpr int REQUEST_TRANSFER_CALL = 212;
  static constexpr int REQUEST_ACCEPT_TRANSFER_CALL = 213;
  static constexpr int REQUEST_REJECT_CALL = 214;
  static constexpr int REQUEST_UPDATE_CONFCALL = 215;
  static constexpr int REQUEST_MODIFY_CALL_TYPE = 216;
  static constexpr int REQUEST_REPLY_MODIFY_CALL_TYPE = 217;
  static constexpr int REQUEST_PROGRESS_INCOMING_CALL = 218;
  static constexpr int REQUEST_HOLD_VIDEO = 219;
  static constexpr int REQUEST_RESUME_VIDEO = 220;
  static constexpr int REQUEST_REJECT_MODIFY_CALL_TYPE = 221;
  static constexpr int REQUEST_EXTEND_TO_CONFERENCE = 222;
  static constexpr int REQUEST_START_CAMERA = 223;
  static constexpr int REQUEST_PULLING_CALL = 224;
  static constexpr int REQUEST_UPDATE_AUDIO_INTERFACE = 225;
  static constexpr int REQUEST_STOP_CAMERA = 226;
  static constexpr int REQUEST_CANCEL_TRANSFER_CALL = 227;
  static constexpr int REQUEST_PUBLISH_DIALOG = 228;
  static constexpr int REQUEST_SEND_INFO = 229;
  static constexpr int REQUEST_START_LOCAL_RING_BACK_TONE = 230;
  static constexpr int REQUEST_STOP_LOCAL_RING_BACK_TONE = 231;
  static constexpr int REQUEST_MODIFY_VIDEO_QUALITY = 232;
  static constexpr int REQUEST_SEND_TEXT = 233;
  static constexpr int REQUEST_START_VIDEO_EARLYMEDIA = 234;
  static constexpr int REQUEST_UPDATE_LORET_PCM = 235;
  static constexpr int REQUEST_SS_BASE_ID = 300;
  static constexpr int REQUEST_SS_GET_DIVINFO = 301;
  static constexpr int REQUEST_SS_GET_ICBINFO = 302;
  static constexpr int REQUEST_SS_GET_OCBINFO = 303;
  static constexpr int REQUEST_SS_GET_OIPINFO = 304;
  static constexpr int REQUEST_SS_GET_OIRINFO = 305;
  static constexpr int REQUEST_SS_SET_DIVINFO = 306;
  static constexpr int REQUEST_SS_SET_ICBINFO = 307;
  static constexpr int REQUEST_SS_SET_OCBINFO = 308;
  static constexpr int REQUEST_SS_SET_OIRINFO = 309;
  static constexpr int REQUEST_SS_GET_CWINFO = 310;
  static constexpr int REQUEST_SS_SET_CWINFO = 311;
  static constexpr int REQUEST_SS_UPDATE_GBA_KEY = 312;
  static constexpr int REQUEST_SS_UPDATE_DNS = 313;
  static constexpr int REQUEST_SS_GET_SDINFO = 314;
  static constexpr int REQUEST_SS_RESET_CONFIGURE = 316;
  static constexpr int REQUEST_MSG_BASE_ID = 400;
  static constexpr int REQUEST_SENDMSG = 401;
  static constexpr int REQUEST_SEND_RP_ACK_RESP = 402;
  static constexpr int REQUEST_SEND_RECEIVED_SMS_RESP = 403;
  static constexpr int REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA = 404;
  static constexpr int REQUEST_IM_BASE_ID = 500;
  static constexpr int REQUEST_IM_START_SESSION = 501;
  static constexpr int REQUEST_ACCEPT_IM_SESSION = 502;
  static constexpr int REQUEST_IM_CLOSE_SESSION = 503;
  static constexpr int REQUEST_IM_SENDMSG = 504;
  static constexpr int REQUEST_IM_SEND_COMPOSING_STATUS = 505;
  static constexpr int REQUEST_IM_SEND_NOTI_STATUS = 506;
  static constexpr int REQUEST_IM_START_MEDIA = 507;
  static constexpr int REQUEST_REJECT_IM_SESSION = 508;
  static constexpr int REQUEST_SEND_MSG_REVOKE_REQUEST = 509;
  static constexpr int REQUEST_GC_UPDATE_PARTICIPANTS = 510;
  static constexpr int REQUEST_SLM_SEND_MSG = 520;
  static constexpr int REQUEST_SLM_SEND_FILE = 521;
  static constexpr int REQUEST_SLM_CANCEL_SESSION = 522;
  static constexpr int REQUEST_ACCEPT_SLM_LMM_SESSION = 523;
  static constexpr int REQUEST_REJECT_SLM_LMM_SESSION = 524;
  static constexpr int REQUEST_IM_SET_MORE_INFO_TO_SIP_UA = 525;
  static constexpr int REQUEST_EUCR_SEND_RESPONSE = 540;
  static constexpr int REQUEST_FT_START_SESSION = 550;
  static constexpr int REQUEST_FT_CANCEL_SESSION = 552;
  static constexpr int REQUEST_FT_ACCEPT_SESSION = 553;
  static constexpr int REQUEST_FT_START_MEDIA = 554;
  static constexpr int REQUEST_GROUP_LIST_SUBSCRIBE = 560;
  static constexpr int REQUEST_GROUP_INFO_SUBSCRIBE = 561;
  static constexpr int REQUEST_UPDATE_PANI = 600;
  static constexpr int REQUEST_UPDATE_GEOLOCATION = 601;
  static constexpr int REQUEST_UPDATE_RAT = 602;
  static constexpr int REQUEST_UPDATE_TIME_IN_PLANI = 603;
  static constexpr int REQUEST_PRESENCE_BASE_ID = 700;
  static constexpr int REQUEST_PRESENCE_PUBLISH = 701;
  static constexpr int REQUEST_PRESENCE_UNPUBLISH = 702;
  static constexpr int REQUEST_PRESENCE_REPUBLISH = 703;
  static constexpr int REQUEST_PRESENCE_SUBSCRIBE = 711;
  static constexpr int REQUEST_PRESENCE_UNSUBSCRIBE = 712;
  static constexpr int REQUEST_OPTIONS_BASE_ID = 750;
  static constexpr int REQUEST_OPTIONS_CAP_EXCHANGE = 751;
  static constexpr int REQUEST_OPTIONS_SEND_RESPONSE = 752;
  static constexpr int REQUEST_XDM_BASE_ID = 800;
  static constexpr int REQUEST_XDM_UPDATE_GBA_DATA = 801;
  static constexpr int REQUEST_XDM_UPDATE_AKA_RESPONSE = 802;
  static constexpr int REQUEST_XDM_UPDATE_GBA_KEY = 803;
  static constexpr int REQUEST_XDM_FETCH_DOCUMENT = 804;
  static constexpr int REQUEST_XDM_UPLOAD_PRES_RULES = 805;
  static constexpr int REQUEST_XDM_UPLOAD_CONTACTS = 806;
  static constexpr int REQUEST_XDM_MODIFY_CONTACT = 807;
  static constexpr int REQUEST_XDM_DELETE_CONTACT = 808;
  static constexpr int REQUEST_MISC_BASE_ID = 900;
  static constexpr int REQUEST_ALARM_WAKE_UP = 901;
  static constexpr int REQUEST_X509_CERT_VERIFY_RESULT = 902;
  static constexpr int REQUEST_SILENT_LOG_ENABLED = 903;
  static constexpr int REQUEST_ISH_BASE_ID = 1000;
  static constexpr int REQUEST_ISH_START_SESSION = 1001;
  static constexpr int REQUEST_ISH_ACCEPT_SESSION = 1002;
  static constexpr int REQUEST_ISH_STOP_SESSION = 1003;
  static constexpr int REQUEST_VSH_BASE_ID = 1100;
  static constexpr int REQUEST_VSH_START_SESSION = 1101;
  static constexpr int REQUEST_VSH_ACCEPT_SESSION = 1102;
  static constexpr int REQUEST_VSH_STOP_SESSION = 1103;
  static constexpr int REQUEST_SIP_DIALOG_SEND_SIP = 1200;
  static constexpr int REQUEST_SIP_DIALOG_OPEN = 1201;
  static constexpr int REQUEST_DELETE_TCP_CLIENT_SOCKET = 1300;
  static constexpr int REQUEST_UPDATE_EVS_SETTING_ENABLED = 1310;

  // The printed name; "IMS_REQUEST_UNKOWN" for identifiers without one.
  static const char* ToString(int id);
};

// Notification identifiers have no constants: each notifying service writes the number.
class ZEL_EXPORT NotifyId {
 public:
  // The printed name; "IMS_NOTIFY_UNKOWN" for values without one.
  static const char* ToString(int id);
};
