#include "host/ServiceLinks.h"

#include "call/CallManager.h"
#include "messaging/IMManager.h"
#include "messaging/IMSession.h"
#include "msgcreator/MessageMsgCreator.h"
#include "presence/OptionsManager.h"
#include "presence/SubscribeSession.h"
#include "runtime/ZelIms.h"
#include "services/DizSipDialogManager.h"
#include "services/EucManager.h"
#include "services/ImsSmsManager.h"
#include "services/IshManager.h"
#include "services/VshManager.h"
#include "ua/OutOfTransManager.h"

static_assert(OutOfTransManager::kEventIncomingSms == ImsSmsManager::EVENT_INCOMING_IMSSMS,
              "the router posts incoming SMS with the SMS manager's event");

void InstallServiceLinks(ZelIms* root) {
  using Service = OutOfTransManager::Service;
  OutOfTransManager::InstallServiceLinks(
      [root](Service service) -> Handler* {
        switch (service) {
          case Service::Call:
            return root->GetCallManager();
          case Service::Options:
            return root->GetOptionsManager();
          case Service::Sms:
            return root->GetImsSmsManager();
          case Service::Im:
            return root->GetIMManager();
          case Service::Euc:
            return root->GetEUCManager();
          case Service::HostDialog:
            return root->GetDizSipDialogManager();
          case Service::ImageShare:
            return root->GetIshManager();
          case Service::VideoShare:
            return root->GetVshManager();
        }
        return nullptr;
      },
      {EucManager::EUC_REQUEST, EucManager::EUC_NOTIFICATION, EucManager::EUC_SYSTEM,
       EucManager::EUC_ACK});
  // Group-list and group-info subscriptions are presence sessions the messaging manager keeps.
  root->GetIMManager()->SetSubscriptionFactory(
      [root](int handle, const std::string& target, int type, IMManager* manager) -> Handler* {
        return new SubscribeSession(handle, manager, root,
                                    static_cast<SubscribeSession::SubscribeType>(type), target);
      });
  // A group chat's conference subscription, likewise, owned by its chat.
  IMSession::SetConferenceSubscriptionFactory([root](IMSession* chat) -> Handler* {
    return new SubscribeSession(chat->GetHandle(), root->GetIMManager(), root, chat,
                                SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE);
  });
  MessageMsgCreator::SetMsgAppInfoSource([root] { return root->GetImsSmsManager()->mMsgAppInfo; });
}
