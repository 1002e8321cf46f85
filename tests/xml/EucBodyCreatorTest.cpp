#include <gtest/gtest.h>

#include <string>

#include "platform/android/log.h"
#include "runtime/records/SmsRecords.h"
#include "tests/xml/FailingTextWriter.h"
#include "tests/xml/XmlTestUtil.h"
#include "xml/EucBodyCreator.h"

namespace {

struct EucCase {
  int answer;
  std::string id;
  std::string pin;
  std::string tag;
};

void PrintTo(const EucCase& c, std::ostream* os) {
  *os << "answer " << c.answer << " id '" << c.id << "' pin '" << c.pin << "'";
}

class EucrResponseTest : public ::testing::TestWithParam<EucCase> {};

TEST_P(EucrResponseTest, ExactBody) {
  const EucCase& c = GetParam();
  EucResponseData record(540, 3, c.answer, c.id, c.pin, "sip:euc@ims.example.net");
  EucBodyCreator creator;
  const std::string body = creator.MakeEucrResponse(&record);
  EXPECT_EQ(body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.tag + "\n");
  zeltest::ExpectXmllintClean(body);
}

const EucCase kEucCases[] = {
    {0, "42", "", "<EndUserConfirmationResponse id=\"42\" value=\"accept\"/>"},
    {1, "42", "1234", "<EndUserConfirmationResponse id=\"42\" pin=\"1234\" value=\"decline\"/>"},
    {0, "7", "0000", "<EndUserConfirmationResponse id=\"7\" pin=\"0000\" value=\"accept\"/>"},
    {2, "42", "", "<EndUserConfirmationResponse id=\"42\"/>"},
    {-1, "42", "99", "<EndUserConfirmationResponse id=\"42\" pin=\"99\"/>"},
    {1, "", "", "<EndUserConfirmationResponse id=\"\" value=\"decline\"/>"},
    {0, "a\"<&>", "1 2", "<EndUserConfirmationResponse id=\"a&quot;&lt;&amp;&gt;\" pin=\"1 2\" value=\"accept\"/>"},
};

INSTANTIATE_TEST_SUITE_P(Answers, EucrResponseTest, ::testing::ValuesIn(kEucCases));

TEST(EucResponseDataTest, FieldsInRecordOrderAndCopied) {
  EucResponseData record(540, 3, 1, "42", "1234", "sip:euc@ims.example.net");
  EucResponseData copy(record);
  for (EucResponseData* r : {&record, &copy}) {
    EXPECT_EQ(r->GetId(), 540);
    EXPECT_EQ(r->mUaHandle, 3);
    EXPECT_EQ(r->mAnswer, 1);
    EXPECT_EQ(r->mConfirmationId, "42");
    EXPECT_EQ(r->mPin, "1234");
    EXPECT_EQ(r->mTargetUri, "sip:euc@ims.example.net");
  }
  EucResponseData empty;
  EXPECT_EQ(empty.GetId(), -1);
  EXPECT_TRUE(empty.mConfirmationId.empty() && empty.mPin.empty() && empty.mTargetUri.empty());
}

TEST(EucBodyCreatorTest, WriterFailureGivesAnEmptyBodyAndALogLine) {
  EucBodyCreator creator;
  EXPECT_STREQ(creator.GetName(), "EUCRRESPONSE-CREATOR");
  EucResponseData record(540, 3, 0, "42", "1", "sip:euc@ims.example.net");
  platform::logring::Clear();
  zeltest::FailTextWriterCall("WriteAttribute", 2);
  EXPECT_EQ(creator.MakeEucrResponse(&record), "");
  zeltest::ResetTextWriterFailure();
  EXPECT_TRUE(platform::logring::Contains("Error adding attribute: pin"));
  // The next answer is written normally.
  EXPECT_NE(creator.MakeEucrResponse(&record), "");
  EXPECT_EQ(creator.MakeEucrResponse(nullptr), "");
}

}  // namespace
