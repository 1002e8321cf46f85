#pragma once
// Takes every new request from the SIP stack and decides who handles it: the sessions of a
// known dialog, the service its feature tags or its asserted service claim, the manager of
// its method or content type; what nobody takes is answered or dropped here. Keeps the
// registry of dialogs, and refreshes a profile's access-network text from the modem before an
// incoming request is routed. Scheduler thread only, except post() (stack thread).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resip/stack/Mime.h"
#include "ua/BaseManager.h"

namespace resip {
class SipMessage;
class Tuple;
}  // namespace resip
class BaseDialog;
class EventMessage;
class ImsUserProfile;
class ZelIms;

class OutOfTransManager : public BaseManager {
 public:
  // The SMS manager's event for an incoming SMS.
  static constexpr int kEventIncomingSms = 1000;
  // After a refresh from the modem the next query of that profile waits this long.
  static constexpr long long kPaniRetryMs = 10000;

  // The managers requests are given to. They sit above this layer: the root installs the
  // links to them, with the content types of the confirmation manager.
  enum class Service { Call, Options, Sms, Im, Euc, HostDialog, ImageShare, VideoShare };
  static void InstallServiceLinks(std::function<Handler*(Service)> handlers,
                                  std::vector<resip::Mime> confirmationTypes);

  explicit OutOfTransManager(ZelIms* root);
  ~OutOfTransManager() override;
  // False once the process-wide instance is destroyed: sessions deleted later (static
  // destruction at exit) must not reach its registry.
  static bool Alive();

  // 100: a request or response from the stack, routed; 95: a message whose From, To or
  // Call-ID is not well formed, answered 400 when it is a request that can be answered.
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "OUT-MGR"; }

  // The handlers kept for a dialog, keyed by its Call-ID and remote tag.
  void RegisterDialogHandler(Handler* handler, BaseDialog* dialog) override;
  void UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) override;
  bool HasDialogHandler(Handler* handler, BaseDialog* dialog) const;

  // The manager the Accept-Contact feature tags claim the request for, or null.
  Handler* FindHandlerByAcceptContact(const resip::SipMessage& request);
  // The host's own SIP dialog manager when P-Asserted-Service names one of its services.
  Handler* FindHandlerByAssertedService(const resip::SipMessage& request);
  // Whether the profile of source registered value for the host's own SIP client.
  bool NeedToRouteToThirdPartyHandler(const resip::Tuple& source, std::string value);
  bool NeedToRouteCPIMToThirdPartyHandler(const resip::Tuple& source);

  // Before a message needs the current access network: while the screen is off, asks the
  // modem for the cell, rewrites the profile's text and tells the host. The profile is the
  // handle's (1 or more) or that of the message's source. False only when a query was due but
  // held back by the retry time.
  bool GeneratePani(resip::SipMessage* msg, int handle);

  // What a MESSAGE outside any claimed service may carry; a 415 lists them in Accept.
  static const std::vector<resip::Mime>& SupportedMessageTypes();

 private:
  using DialogKey = std::pair<std::string, std::string>;  // Call-ID, remote tag
  static DialogKey KeyOf(BaseDialog& dialog);

  // Null before the links are installed: the request is then dropped.
  static Handler* ServiceHandler(Service service);
  static bool IsConfirmationType(const resip::Mime& type);

  // Each takes the message; it is handed on, answered or destroyed before it returns. A
  // header that does not parse throws out of them with the message still in msg.
  void RouteEvent(std::unique_ptr<resip::SipMessage>& msg);
  bool FindDialogHandler(const resip::SipMessage& msg, std::set<Handler*>& handlers);
  void HandleOutOfDialogRequest(std::unique_ptr<resip::SipMessage>& request);
  void RouteInviteRequest(std::unique_ptr<resip::SipMessage>& request);
  void RouteMessageRequest(std::unique_ptr<resip::SipMessage>& request);
  void SendOutOfDialogResponse(std::unique_ptr<resip::SipMessage>& request);
  // 415 with Accept, through the profile's SMS creator; nothing without a profile.
  void SendUnsupportedTypeResponse(resip::SipMessage& request);
  // 400 to a request (not ACK) whose top Via can carry the answer; anything else is dropped.
  void AnswerBadRequest(std::unique_ptr<resip::SipMessage> msg);
  void Deliver(Handler* target, int event, std::unique_ptr<resip::SipMessage>& msg);
  ImsUserProfile* ProfileOfSource(const resip::SipMessage& msg);

  // A CANCEL whose dialog nobody has made yet follows its INVITE when that went to the
  // messaging, image-share or video-share service: its session may not have read the INVITE
  // yet (a CANCEL can come as soon as our stack's 100 went out). The handler, or null.
  Handler* OfferedTo(const resip::SipMessage& cancel);
  void RememberOffer(const resip::SipMessage& invite, Handler* target);

  std::map<DialogKey, std::set<Handler*>> mDialogHandlers;
  // INVITEs handed to those services whose dialog is not registered yet, oldest first.
  // One goes once its dialog is, after kOfferGapMs, or as the oldest of kMaxOffers.
  struct PendingOffer {
    DialogKey key;
    Handler* handler;
    long long at;
  };
  static constexpr size_t kMaxOffers = 256;
  static constexpr long long kOfferGapMs = 32000;
  std::deque<PendingOffer> mPendingOffers;
  // Access-network prefixes by the modem's access type.
  const std::string mEutranFddPrefix;
  const std::string mEutranTddPrefix;
  const std::string mUtranFddPrefix;
  const std::string mGeranPrefix;
  const std::string mHrpdPrefix;
};
