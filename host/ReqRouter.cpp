/*
 * Turns each host request into an event for the manager that serves it. The constructor fills one
 * table from request id to a handler and an event number, and DoRouteReq looks the id up there,
 * wraps the request in an event message and sends it. Two kinds of request go round the table: an
 * AKA response, whose receiver is read from its own data, and a certificate verdict, which is a
 * direct call on the caller's thread. The table is filled by the constructor and just read by the
 * routing code, while the root pointer is kept for the requests that go round the table.
 */
#include "host/ReqRouter.h"

#include <cstring>
#include <type_traits>

#include "call/CallManager.h"
#include "messaging/IMManager.h"
#include "presence/OptionsManager.h"
#include "presence/PresenceManager.h"
#include "presence/PublishSession.h"
#include "presence/SubscribeSession.h"
#include "registration/RegistrationManager.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "services/DizSipDialogManager.h"
#include "services/EucManager.h"
#include "services/ImsSmsManager.h"
#include "services/IshManager.h"
#include "services/VshManager.h"
#include "ua/AlarmManager.h"
#include "ua/ConfigManager.h"
#include "ua/DnsManager.h"
#include "ua/UserAgentManager.h"
#include "xcap/SSManager.h"


// The root must be non-null and able to build its managers by now, since it is used at once. The
// handler pointers go into the routes as they are at this moment and are not fetched again for a
// table lookup, so a manager has to stay alive and in place for as long as requests are routed.
ReqRouter::ReqRouter(ZelIms* root) : mRoot(root) {
  // Fetching them constructs the managers, in this order.
  ConfigManager* configManager = mRoot->GetConfigManager();
  // The order of these fetches is the order of construction, so moving a line changes which
  // managers already exist when a later one is built.
  UserAgentManager* userAgentManager = mRoot->GetUserAgentManager();
  RegistrationManager* registrationManager = mRoot->GetRegistrationManager();
  CallManager* callManager = mRoot->GetCallManager();
  SSManager* ssManager = mRoot->GetSSManager();
  ImsSmsManager* imsSmsManager = mRoot->GetImsSmsManager();
  IMManager* imManager = mRoot->GetIMManager();
  PresenceManager* presenceManager = mRoot->GetPresenceManager();
  AlarmManager* alarmManager = mRoot->GetAlarmManager();
  OptionsManager* optionsManager = mRoot->GetOptionsManager();
  DnsManager* dnsManager = mRoot->GetDnsManager();
  IshManager* ishManager = mRoot->GetIshManager();
  VshManager* vshManager = mRoot->GetVshManager();
  DizSipDialogManager* dizSipDialogManager = mRoot->GetDizSipDialogManager();
  EucManager* eucManager = mRoot->GetEUCManager();

  // Each row is request id, receiving handler, event number for that handler. The order of the
  // rows has no effect as long as the ids differ. A new request needs a row here, or DoRouteReq
  // logs it as not registered and returns -1.
  AddRoute(RequestId::REQUEST_UPDATE_COMMON_CONFIG, configManager, ConfigManager::EVENT_UPDATE_CONFIG);
  AddRoute(RequestId::REQUEST_UA_CREATION, userAgentManager, UserAgentManager::EVENT_UA_CREATION);
  AddRoute(RequestId::REQUEST_UA_DELETION, userAgentManager, UserAgentManager::EVENT_UA_DELETION);
  AddRoute(RequestId::REQUEST_REGISTRATION, registrationManager, RegistrationManager::EVENT_TRY_REGISTER);
  AddRoute(RequestId::REQUEST_DNS_QUERY, dnsManager, DnsManager::EVENT_SEND_DNS_QUERY);
  AddRoute(RequestId::REQUEST_SET_PREFERRED_IMPU, registrationManager, RegistrationManager::EVENT_SET_PREFERRED_IMPU);
  AddRoute(RequestId::REQUEST_NETWORK_SUSPENDED, registrationManager, RegistrationManager::EVENT_NETWORK_SUSPENDED);
  AddRoute(RequestId::REQUEST_UPDATE_FEATURE_TAG, userAgentManager, UserAgentManager::EVENT_UPDATE_FEATURE_TAG);
  AddRoute(RequestId::REQUEST_UPDATE_VCE_CONFIG, userAgentManager, UserAgentManager::EVENT_UPDATE_VCE_CONFIG);
  // SIM information goes to the call manager, although the update rows just above go to the user
  // agent manager.
  AddRoute(RequestId::REQUEST_UPDATE_SIM_INFO, callManager, CallManager::EVENT_UPDATE_SIM_INFO);
  AddRoute(RequestId::REQUEST_MAKE_CALL, callManager, CallManager::EVENT_MAKE_CALL);
  AddRoute(RequestId::REQUEST_END_CALL, callManager, CallManager::EVENT_END_CALL);
  AddRoute(RequestId::REQUEST_HOLD_CALL, callManager, CallManager::EVENT_CALL_HOLD);
  AddRoute(RequestId::REQUEST_RESUME_CALL, callManager, CallManager::EVENT_CALL_RESUME);
  AddRoute(RequestId::REQUEST_ACCEPT_CALL, callManager, CallManager::EVENT_ACCEPT_CALL);
  AddRoute(RequestId::REQUEST_UPDATE_CALL, callManager, CallManager::EVENT_UPDATE_CALL);
  AddRoute(RequestId::REQUEST_SEND_DTMF, callManager, CallManager::EVENT_SEND_DTMF);
  AddRoute(RequestId::REQUEST_MAKE_CONFCALL, callManager, CallManager::EVENT_MAKE_CONF_CALL);
  AddRoute(RequestId::REQUEST_TRANSFER_CALL, callManager, CallManager::EVENT_TRANSFER_CALL);
  AddRoute(RequestId::REQUEST_ACCEPT_TRANSFER_CALL, callManager, CallManager::EVENT_ACCEPT_TRANSFER_CALL);
  AddRoute(RequestId::REQUEST_REJECT_CALL, callManager, CallManager::EVENT_REJECT_CALL);
  AddRoute(RequestId::REQUEST_UPDATE_CONFCALL, callManager, CallManager::EVENT_UPDATE_CONF_CALL);
  AddRoute(RequestId::REQUEST_MODIFY_CALL_TYPE, callManager, CallManager::EVENT_MODIFY_CALL_TYPE);
  AddRoute(RequestId::REQUEST_REPLY_MODIFY_CALL_TYPE, callManager, CallManager::EVENT_REPLY_MODIFY_CALL_TYPE);
  AddRoute(RequestId::REQUEST_PROGRESS_INCOMING_CALL, callManager, CallManager::EVENT_PROGRESS_INCOMING_CALL);
  AddRoute(RequestId::REQUEST_HOLD_VIDEO, callManager, CallManager::EVENT_VIDEO_HOLD);
  AddRoute(RequestId::REQUEST_RESUME_VIDEO, callManager, CallManager::EVENT_VIDEO_RESUME);
  AddRoute(RequestId::REQUEST_REJECT_MODIFY_CALL_TYPE, callManager, CallManager::EVENT_REJECT_MODIFY_CALL_TYPE);
  AddRoute(RequestId::REQUEST_EXTEND_TO_CONFERENCE, callManager, CallManager::EVENT_EXTEND_TO_CONFERENCE);
  AddRoute(RequestId::REQUEST_START_CAMERA, callManager, CallManager::EVENT_START_CAMERA);
  AddRoute(RequestId::REQUEST_PULLING_CALL, callManager, CallManager::EVENT_PULLING_CALL);
  // This row sits among the call rows, but its receiver is the user agent manager: read the
  // handler column, not the neighbours, when tracing a request.
  AddRoute(RequestId::REQUEST_UPDATE_AUDIO_INTERFACE, userAgentManager, UserAgentManager::EVENT_UPDATE_AUDIO_INTERFACE);
  AddRoute(RequestId::REQUEST_STOP_CAMERA, callManager, CallManager::EVENT_STOP_CAMERA);
  AddRoute(RequestId::REQUEST_CANCEL_TRANSFER_CALL, callManager, CallManager::EVENT_CANCEL_TRANSFER_CALL);
  AddRoute(RequestId::REQUEST_PUBLISH_DIALOG, callManager, CallManager::EVENT_PUBLISH_DIALOG);
  AddRoute(RequestId::REQUEST_SEND_INFO, callManager, CallManager::EVENT_SEND_INFO);
  AddRoute(RequestId::REQUEST_START_LOCAL_RING_BACK_TONE, callManager, CallManager::EVENT_START_LOCAL_RING_BACK_TONE);
  AddRoute(RequestId::REQUEST_STOP_LOCAL_RING_BACK_TONE, callManager, CallManager::EVENT_STOP_LOCAL_RING_BACK_TONE);
  AddRoute(RequestId::REQUEST_MODIFY_VIDEO_QUALITY, callManager, CallManager::EVENT_MODIFY_VIDEO_QUALITY);
  AddRoute(RequestId::REQUEST_SEND_TEXT, callManager, CallManager::EVENT_SEND_TEXT);
  AddRoute(RequestId::REQUEST_START_VIDEO_EARLYMEDIA, callManager, CallManager::EVENT_START_VIDEO_EARLYMEDIA);
  AddRoute(RequestId::REQUEST_UPDATE_LORET_PCM, callManager, CallManager::EVENT_UPDATE_LORET_PCM);
  // The SS rows pair a get with a set for most kinds of information; OIPINFO and SDINFO have just
  // a get row. The AKA response for this manager has no row here: it arrives through
  // RouteUpdateAkaResp.
  AddRoute(RequestId::REQUEST_SS_GET_DIVINFO, ssManager, SSManager::EVENT_GET_CALL_DIVERT_INFO);
  AddRoute(RequestId::REQUEST_SS_GET_ICBINFO, ssManager, SSManager::EVENT_GET_IN_CALL_BAR_INFO);
  AddRoute(RequestId::REQUEST_SS_GET_OCBINFO, ssManager, SSManager::EVENT_GET_OUT_CALL_BAR_INFO);
  AddRoute(RequestId::REQUEST_SS_GET_OIPINFO, ssManager, SSManager::EVENT_GET_ORIG_ID_PRE_INFO);
  AddRoute(RequestId::REQUEST_SS_GET_OIRINFO, ssManager, SSManager::EVENT_GET_ORIG_ID_REST_INFO);
  AddRoute(RequestId::REQUEST_SS_SET_DIVINFO, ssManager, SSManager::EVENT_SET_CALL_DIVERT_INFO);
  AddRoute(RequestId::REQUEST_SS_SET_ICBINFO, ssManager, SSManager::EVENT_SET_IN_CALL_BAR_INFO);
  AddRoute(RequestId::REQUEST_SS_SET_OCBINFO, ssManager, SSManager::EVENT_SET_OUT_CALL_BAR_INFO);
  AddRoute(RequestId::REQUEST_SS_SET_OIRINFO, ssManager, SSManager::EVENT_SET_ORIG_ID_REST_INFO);
  AddRoute(RequestId::REQUEST_SS_GET_CWINFO, ssManager, SSManager::EVENT_GET_CALL_WAIT_INFO);
  AddRoute(RequestId::REQUEST_SS_SET_CWINFO, ssManager, SSManager::EVENT_SET_CALL_WAIT_INFO);
  AddRoute(RequestId::REQUEST_SS_UPDATE_GBA_KEY, ssManager, SSManager::EVENT_SS_UPDATE_GBA_KEY);
  // Handled by the SS manager itself; the DnsManager row further up serves REQUEST_DNS_QUERY
  // alone.
  AddRoute(RequestId::REQUEST_SS_UPDATE_DNS, ssManager, SSManager::EVENT_SS_UPDATE_DNS);
  AddRoute(RequestId::REQUEST_SS_GET_SDINFO, ssManager, SSManager::EVENT_GET_SIMSERV_DOC_INFO);
  AddRoute(RequestId::REQUEST_SS_RESET_CONFIGURE, ssManager, SSManager::EVENT_SS_RESET_CONFIGURE);
  AddRoute(RequestId::REQUEST_SENDMSG, imsSmsManager, ImsSmsManager::EVENT_SEND_IMSSMS);
  AddRoute(RequestId::REQUEST_SEND_RP_ACK_RESP, imsSmsManager, ImsSmsManager::EVENT_SEND_RP_ACK_RESP);
  AddRoute(RequestId::REQUEST_SEND_RECEIVED_SMS_RESP, imsSmsManager, ImsSmsManager::EVENT_SEND_RECEIVED_SMS_RESP);
  AddRoute(RequestId::REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA, imsSmsManager, ImsSmsManager::EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA);
  AddRoute(RequestId::REQUEST_IM_START_SESSION, imManager, IMManager::EVENT_START_IM_SESSION);
  AddRoute(RequestId::REQUEST_ACCEPT_IM_SESSION, imManager, IMManager::EVENT_ACCEPT_IM_SESSION);
  AddRoute(RequestId::REQUEST_IM_CLOSE_SESSION, imManager, IMManager::EVENT_CLOSE_IM_SESSION);
  AddRoute(RequestId::REQUEST_IM_SENDMSG, imManager, IMManager::EVENT_SEND_IM_MSG);
  AddRoute(RequestId::REQUEST_IM_SEND_COMPOSING_STATUS, imManager, IMManager::EVENT_SEND_COMPOSING_STATUS);
  AddRoute(RequestId::REQUEST_IM_SEND_NOTI_STATUS, imManager, IMManager::EVENT_SEND_NOTI_STATUS);
  AddRoute(RequestId::REQUEST_IM_START_MEDIA, imManager, IMManager::EVENT_START_IM_MEDIA);
  AddRoute(RequestId::REQUEST_REJECT_IM_SESSION, imManager, IMManager::EVENT_REJECT_IM_SESSION);
  AddRoute(RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST, imManager, IMManager::EVENT_SEND_MSG_REVOKE_REQUEST);
  AddRoute(RequestId::REQUEST_GC_UPDATE_PARTICIPANTS, imManager, IMManager::EVENT_UPDATE_PARTICIPANTS);
  AddRoute(RequestId::REQUEST_SLM_SEND_MSG, imManager, IMManager::EVENT_SEND_IM_SLM_MSG);
  AddRoute(RequestId::REQUEST_SLM_SEND_FILE, imManager, IMManager::EVENT_SEND_SLM_FILE);
  AddRoute(RequestId::REQUEST_SLM_CANCEL_SESSION, imManager, IMManager::EVENT_CANCEL_SLM_SESSION);
  AddRoute(RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION, imManager, IMManager::EVENT_ACCEPT_SLM_LMM_SESSION);
  AddRoute(RequestId::REQUEST_REJECT_SLM_LMM_SESSION, imManager, IMManager::EVENT_REJECT_SLM_LMM_SESSION);
  AddRoute(RequestId::REQUEST_IM_SET_MORE_INFO_TO_SIP_UA, imManager, IMManager::EVENT_SET_MORE_INFO_TO_SIP_UA);
  // The one row in this stretch that does not go to the IM manager.
  AddRoute(RequestId::REQUEST_EUCR_SEND_RESPONSE, eucManager, EucManager::EVENT_SEND_RESPONSE);
  AddRoute(RequestId::REQUEST_FT_START_SESSION, imManager, IMManager::EVENT_START_FT_SESSION);
  AddRoute(RequestId::REQUEST_FT_CANCEL_SESSION, imManager, IMManager::EVENT_CANCEL_FT_SESSION);
  AddRoute(RequestId::REQUEST_FT_ACCEPT_SESSION, imManager, IMManager::EVENT_ACCEPT_FT_SESSION);
  AddRoute(RequestId::REQUEST_FT_START_MEDIA, imManager, IMManager::EVENT_START_FT_MEDIA);
  // Both group subscriptions belong to the IM manager, not to the presence manager, which has its
  // own subscribe row below with a different event.
  AddRoute(RequestId::REQUEST_GROUP_LIST_SUBSCRIBE, imManager, IMManager::EVENT_TRY_SUBSCRIPTION_GROUPLIST);
  AddRoute(RequestId::REQUEST_GROUP_INFO_SUBSCRIBE, imManager, IMManager::EVENT_TRY_SUBSCRIPTION_GROUPINFO);
  AddRoute(RequestId::REQUEST_UPDATE_PANI, userAgentManager, UserAgentManager::EVENT_UPDATE_PANI);
  AddRoute(RequestId::REQUEST_UPDATE_GEOLOCATION, userAgentManager, UserAgentManager::EVENT_UPDATE_GEOLOCATION);
  AddRoute(RequestId::REQUEST_UPDATE_RAT, userAgentManager, UserAgentManager::EVENT_UPDATE_RAT);
  AddRoute(RequestId::REQUEST_UPDATE_TIME_IN_PLANI, userAgentManager, UserAgentManager::EVENT_UPDATE_TIME_IN_PLANI);
  // The event numbers of these four rows are declared by the session classes, but the messages are
  // addressed to the presence manager, so it is the one that receives them. The numbers of
  // PublishSession and SubscribeSession therefore have to stay distinct from each other for it to
  // tell the rows apart.
  AddRoute(RequestId::REQUEST_PRESENCE_PUBLISH, presenceManager, PublishSession::EVENT_TRY_PUBLISH);
  AddRoute(RequestId::REQUEST_PRESENCE_UNPUBLISH, presenceManager, PublishSession::EVENT_TRY_UNPUBLISH);
  AddRoute(RequestId::REQUEST_PRESENCE_SUBSCRIBE, presenceManager, SubscribeSession::EVENT_TRY_SUBSCRIPTION);
  AddRoute(RequestId::REQUEST_PRESENCE_UNSUBSCRIBE, presenceManager, SubscribeSession::EVENT_TRY_DESUBSCRIPTION);
  AddRoute(RequestId::REQUEST_OPTIONS_CAP_EXCHANGE, optionsManager, OptionsManager::EVENT_SEND_OPTIONS);
  AddRoute(RequestId::REQUEST_OPTIONS_SEND_RESPONSE, optionsManager, OptionsManager::EVENT_SEND_OPTIONS_RESPONSE);
  AddRoute(RequestId::REQUEST_ALARM_WAKE_UP, alarmManager, AlarmManager::EVENT_WAKE_UP);
  AddRoute(RequestId::REQUEST_X509_CERT_VERIFY_RESULT, registrationManager, RegistrationManager::EVENT_X509_CERT_VERIFY_RESPONSE);
  // The ISH and VSH rows use the same three CshManager event numbers. The handler alone tells them
  // apart: REQUEST_ISH_START_SESSION and REQUEST_VSH_START_SESSION both carry EVENT_START_SESSION,
  // one to ishManager and the other to vshManager.
  AddRoute(RequestId::REQUEST_ISH_START_SESSION, ishManager, CshManager::EVENT_START_SESSION);
  AddRoute(RequestId::REQUEST_ISH_ACCEPT_SESSION, ishManager, CshManager::EVENT_ACCEPT_SESSION);
  AddRoute(RequestId::REQUEST_ISH_STOP_SESSION, ishManager, CshManager::EVENT_STOP_SESSION);
  AddRoute(RequestId::REQUEST_VSH_START_SESSION, vshManager, CshManager::EVENT_START_SESSION);
  AddRoute(RequestId::REQUEST_VSH_ACCEPT_SESSION, vshManager, CshManager::EVENT_ACCEPT_SESSION);
  AddRoute(RequestId::REQUEST_VSH_STOP_SESSION, vshManager, CshManager::EVENT_STOP_SESSION);
  // Sending on a SIP dialog goes to the registration manager, while opening one, in the next row,
  // goes to the dialog manager.
  AddRoute(RequestId::REQUEST_SIP_DIALOG_SEND_SIP, registrationManager, RegistrationManager::EVENT_SIP_DIALOG_SEND_SIP);
  AddRoute(RequestId::REQUEST_SIP_DIALOG_OPEN, dizSipDialogManager, DizSipDialogManager::EVENT_OPEN_SIP_DIALOG);
  AddRoute(RequestId::REQUEST_DELETE_TCP_CLIENT_SOCKET, registrationManager, RegistrationManager::EVENT_DELETE_TCP_CLIENT_SOCKET);
  AddRoute(RequestId::REQUEST_UPDATE_EVS_SETTING_ENABLED, registrationManager, RegistrationManager::EVENT_UPDATE_EVS_SETTING_ENABLED);
}

// The routes hold plain handler pointers, so destroying the table deletes none of the managers.
ReqRouter::~ReqRouter() = default;

// A repeated identifier is dropped without a log line or an error. To send a request elsewhere,
// change its existing row: a second row for REQUEST_MAKE_CALL added at the end would leave the
// call manager as its receiver.
void ReqRouter::AddRoute(int reqId, Handler* manager, int event) {
  // Should an identifier appear twice, the first row wins.
  mRoutes.emplace(reqId, Route(manager, event));
}

// Returns -1 for a null request or an id without a route, and 0 once the request has been handed
// on. That 0 says nothing about the outcome of the work. For an AKA response the result is that of
// RouteUpdateAkaResp. This method does not delete the request on any path, including the failing
// ones.
int ReqRouter::DoRouteReq(Request* request) {
  if (!request) return -1;
  int reqId = request->GetReqId();
  // The table ties an id to one handler, but the receiver of an AKA response depends on the data
  // inside the request. Both ids therefore branch off before the lookup.
  if (reqId == RequestId::REQUEST_UPDATE_AKA_RESPONSE ||
      reqId == RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE)
    return RouteUpdateAkaResp(request);
  // This test has to stay ahead of the lookup: a verdict sent on as an event message would not be
  // delivered by this direct call.
  if (reqId == RequestId::REQUEST_X509_CERT_VERIFY_RESULT) {
    // The SIP stack thread waits for this verdict: delivered here, on the host's thread.
    mRoot->GetRegistrationManager()->UpdateX509CertVerifyResponse(request);
    // Reports that the verdict was passed on, whether it was positive or negative.
    return 0;
  }
  // Uses find, not the index operator, so that an unknown id does not leave an empty route behind
  // in the table.
  auto it = mRoutes.find(reqId);
  if (it == mRoutes.end()) {
    IMS_LOG(1, "%s: Not registered request %d", METHOD_NAME, reqId);
    return -1;
  }
  // The pair holds the handler first and the event second, as AddRoute stored them. For
  // REQUEST_END_CALL this gives the call manager and CallManager::EVENT_END_CALL.
  Handler* manager = it->second.first;
  int event = it->second.second;
  IMS_LOG(2, "%s: Route to handler %s evt %d", METHOD_NAME, manager->GetName(), event);
  // The result of SendEventMessage is not passed back here, unlike in RouteUpdateAkaResp, where it
  // becomes the return value.
  SendEventMessage(CreateEventMessage(manager, event, request, 0, false));
  return 0;
}

// Chooses between the registration manager and the SS manager by the receiver number in the
// request's RegiAuth data. Both managers are fetched from the root on each call, since the table
// has no rows for these ids.
int ReqRouter::RouteUpdateAkaResp(Request* request) {
  IMS_LOG(4, "%s", METHOD_NAME);
  // A record derived from RegiAuth (XdmAuth) passes too.
  auto* auth = request ? dynamic_cast<RegiAuth*>(request->GetData()) : nullptr;
  // Three cases end here: a null request, a request without data, and data of a type that is not
  // RegiAuth or derived from it, for which the dynamic cast gives null.
  if (!auth) {
    IMS_LOG(2, "%s:  Invalid message", "RouteUpdateAkaResp");
    return -1;
  }
  // Read as the stored number: the host may put any value there, not only the enum's two.
  std::underlying_type_t<RegiAuth::AKA_RESP_RECV_MANAGER> receiver;
  // Stops the build if the field is ever declared with a type of another size than the enum's, as
  // the copy below would then read too many or too few bytes.
  static_assert(sizeof receiver == sizeof auth->mRecvManager, "receiver field size");
  // Copying the bytes avoids loading the field as an enum, where a number outside the enum's range
  // could be undefined behaviour or let the compiler drop the default case.
  std::memcpy(&receiver, &auth->mRecvManager, sizeof receiver);
  // The cases are plain numbers because the value is one: 0 goes to the registration manager, 1 to
  // the SS manager, and something like 7 falls to the default and gives -1.
  switch (receiver) {
    case 0:
      return SendEventMessage(CreateEventMessage(mRoot->GetRegistrationManager(),
                                                 RegistrationManager::EVENT_UPDATE_AKA_RESP,
                                                 request, 0, false));
    // The same request pointer is passed on as in case 0, but with the SS manager's own event
    // number: each manager declares its own EVENT_UPDATE_AKA_RESP, and the two must not be
    // swapped.
    case 1:
      return SendEventMessage(CreateEventMessage(mRoot->GetSSManager(),
                                                 SSManager::EVENT_UPDATE_AKA_RESP, request, 0,
                                                 false));
    // Reachable, despite the log text, whenever the host stores a number other than 0 or 1. No
    // event is created then, so neither manager hears of the response and the caller learns of it
    // through the -1.
    default:
      IMS_LOG(2, "%s: Invalid message can not be here!", METHOD_NAME);
      return -1;
  }
}
