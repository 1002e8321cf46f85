// The messaging creator's constants and its life: the two MSRP SDP helpers and the names of
// the enriched-call services.
#include "msgcreator/IMMsgCreator.h"

#include "resip/stack/CpimContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "sdp/FTSdpCreator.h"
#include "sdp/IMSdpCreator.h"

namespace {

// The bodies the creator writes are registered before its constants exist.
const bool kContentsRegistered = resip::SdpContents::init() && resip::CpimContents::init() &&
                                 resip::PlainContents::init() &&
                                 resip::MultipartMixedContents::init();

}  // namespace

const std::string IMMsgCreator::ICSI_TAG = "+g.3gpp.icsi-ref";
const std::string IMMsgCreator::IARI_TAG = "+g.3gpp.iari-ref";
const std::string IMMsgCreator::SIMPLE_IM_TAG = "+g.oma.sip-im";
const resip::ExtensionParameter IMMsgCreator::p_ICSI_TAG{resip::Data("+g.3gpp.icsi-ref")};
const resip::ExtensionParameter IMMsgCreator::p_IARI_TAG{resip::Data("+g.3gpp.iari-ref")};
const resip::ExtensionParameter IMMsgCreator::p_SIMPLE_IM_TAG{resip::Data("+g.oma.sip-im")};

const std::string IMMsgCreator::CPM_CHAT_ICSI = "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.session";
const std::string IMMsgCreator::CPM_CHAT_PCENT_ICSI =
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
const std::string IMMsgCreator::CPM_CHAT_GROUP_ICSI =
    "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.session.group";
const std::string IMMsgCreator::CPM_CHAT_DEFERRED_ICSI =
    "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.deferred";
const std::string IMMsgCreator::CPM_CHAT_DEFERRED_PCENT_ICSI =
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.deferred";
const std::string IMMsgCreator::CPM_FT_ICSI = "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.filetransfer";
const std::string IMMsgCreator::CPM_FT_GROUP_ICSI =
    "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.filetransfer.group";
const std::string IMMsgCreator::CPM_FT_PCENT_ICSI =
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer";
const std::string IMMsgCreator::SLM_PAGER_ICSI = "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.msg";
const std::string IMMsgCreator::SLM_PAGER_GROUP_ICSI =
    "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.msg.group";
const std::string IMMsgCreator::SLM_PAGER_PCENT_ICSI =
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg";
const std::string IMMsgCreator::SLM_LMM_ICSI = "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.largemsg";
const std::string IMMsgCreator::SLM_LMM_GROUP_ICSI =
    "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.largemsg.group";
const std::string IMMsgCreator::SLM_LMM_PCENT_ICSI =
    "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg";
const std::string IMMsgCreator::IM_PCENT_IARI = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im";
const std::string IMMsgCreator::FT_PCENT_IARI = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft";
const std::string IMMsgCreator::GEOPUSH_PCENT_IARI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.geopush";
const std::string IMMsgCreator::FTHTTP_PCENT_IARI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttp";
const std::string IMMsgCreator::CMCC_GM_IARI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.gpmanage;vs=1";
const std::string IMMsgCreator::PUBLIC_ACCOUNT_MSG_ISCI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.publicmsg";
const std::string IMMsgCreator::CLOUD_FILE_IARI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.cloudfile";
const std::string IMMsgCreator::VEMOTICON_IARI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.vemoticon";
const std::string IMMsgCreator::CARD_MSG_IARI =
    "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.cardmsg;version=1_0";

IMMsgCreator::IMMsgCreator(ImsUserProfile* profile)
    : BaseMsgCreator(profile),
      mIMSdpHelper(new IMSdpCreator(profile)),
      mFTSdpHelper(new FTSdpCreator(profile)) {
  (void)kContentsRegistered;
  mServiceNames[15] = "callunanswered";
  mServiceNames[14] = "sharedmap";
  mServiceNames[16] = "sharedsketch";
  mServiceNames[13] = "callcomposer";
}

IMMsgCreator::~IMMsgCreator() {
  delete mIMSdpHelper;
  delete mFTSdpHelper;
  mServiceNames.clear();
}
