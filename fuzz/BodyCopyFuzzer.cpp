// Every body class copied, cloned and assigned: the input's first line is the body's
// Content-Type (which picks the class, as a received message's does; a type nobody
// registered is also taken as a GenericContents), the rest its text. From each state the
// body can be in (unread, read, changed), a copy, a clone, an assignment to a new body, to a
// parsed one and to itself, and a copy of each of these must read and write as a body left
// alone does, once the original and its text are gone. A difference aborts.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "FuzzSupport.h"
#include "presence/PidfContents.h"
#include "resip/stack/ContentsFactoryBase.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SipFrag.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"
#include "tests/support/BodyClasses.h"

using namespace resip;

namespace
{

// The stack's body classes and the presence layer's PIDF body.
const zeltest::BodyClass* classFor(const Contents& body)
{
   static const zeltest::BodyClasses classes = []
   {
      zeltest::BodyClasses all = zeltest::StackBodyClasses();
      all.emplace(typeid(PidfContents), zeltest::ClassOf<PidfContents>());
      return all;
   }();
   auto it = classes.find(typeid(body));
   return it == classes.end() ? nullptr : &it->second;
}

// Each step is caught on its own: what throws is part of what a reader sees.
template <class Step>
void see(Data& out, Step&& step)
{
   try
   {
      step();
   }
   catch (const BaseException& e)
   {
      out += "throws[" + e.getMessage() + "]\n";
   }
}

void look(const Contents& body, Data& out, int depth)
{
   see(out, [&] { out += "wire[" + zeltest::Encoded(body) + "]\n"; });
   if (!body.isWellFormed())
   {
      out += "malformed\n";
      return;
   }
   see(out, [&] { out += "model[" + zeltest::EncodedParsed(body) + "]\n"; });
   if (const auto* frag = dynamic_cast<const SipFrag*>(&body))
   {
      const SipMessage& msg = frag->message();
      see(out, [&] {
         if (msg.isResponse())
         {
            out += "status " + Data(msg.header(h_StatusLine).statusCode()) + "\n";
         }
         else if (msg.isRequest())
         {
            out += "uri " + msg.header(h_RequestLine).uri().getAor(false) + "\n";
         }
      });
      see(out, [&] {
         if (!msg.empty(h_Vias))
         {
            out += "via " + msg.header(h_Vias).front().sentHost() + "\n";
         }
      });
      see(out, [&] {
         if (!msg.empty(h_Contacts))
         {
            out += "contact " + msg.header(h_Contacts).front().uri().host() + "\n";
         }
      });
      see(out, [&] {
         if (msg.exists(h_CSeq))
         {
            out += "cseq " + Data(msg.header(h_CSeq).sequence()) + "\n";
         }
      });
   }
   if (const auto* multi = dynamic_cast<const MultipartMixedContents*>(&body))
   {
      if (depth > 16)
      {
         return;
      }
      for (const Contents* part : multi->parts())
      {
         out += "part {\n";
         see(out, [&] {
            DataStream ds(out);
            part->encodeHeaders(ds);
         });
         look(*part, out, depth + 1);
         out += "}\n";
      }
   }
   if (const auto* pidf = dynamic_cast<const PidfContents*>(&body))
   {
      for (const auto& entry : pidf->mExtensions)
      {
         out += Data(entry.first) + "=" + Data(entry.second) + "\n";
      }
   }
}

Data look(const Contents& body)
{
   Data out;
   look(body, out, 0);
   return out;
}

enum Start
{
   Unread,
   Read,
   Changed
};

// False when the body cannot be brought there (a changed body must parse).
bool bringTo(Contents& body, Start start)
{
   if (start == Read)
   {
      (void)look(body);
   }
   else if (start == Changed)
   {
      if (!body.isWellFormed())
      {
         return false;
      }
      body.checkParsedAndMark();
   }
   return true;
}

void same(const Data& seen, const Data& expected, const char* what, Start start)
{
   if (seen == expected)
   {
      return;
   }
   std::fprintf(stderr, "%s (start %d) differs\n--- expected\n%s\n--- seen\n%s\n", what,
                static_cast<int>(start), expected.c_str(), seen.c_str());
   std::abort();
}

using Maker = std::function<std::unique_ptr<Contents>(const Data&)>;

void run(const Maker& make, const Data& text)
{
   for (Start start : {Unread, Read, Changed})
   {
      const Data twinText(text.data(), text.size());
      std::unique_ptr<Contents> twin = make(twinText);
      if (!bringTo(*twin, start))
      {
         return;
      }
      const Data expected = look(*twin);
      const Contents& twinBody = *twin;
      const zeltest::BodyClass* cls = classFor(twinBody);
      if (cls == nullptr)
      {
         std::fprintf(stderr, "no class for %s\n", typeid(twinBody).name());
         std::abort();
      }

      auto originalText = std::make_unique<Data>(text.data(), text.size());
      std::unique_ptr<Contents> original = make(*originalText);
      bringTo(*original, start);
      const Mime& type = original->header(h_ContentType);
      std::unique_ptr<Contents> results[4];
      results[0] = cls->copy(*original);
      results[1].reset(original->clone());
      results[2] = cls->make(HeaderFieldValue::Empty(), type);
      cls->assign(*results[2], *original);
      // A body already parsed, from the first half of the text.
      const Data half(text.data(), text.size() / 2);
      results[3] = make(half);
      (void)look(*results[3]);
      cls->assign(*results[3], *original);
      {
         Contents& self = *original;
         cls->assign(*original, self);
      }
      same(look(*original), expected, "assigned to itself", start);
      original.reset();
      originalText.reset();

      static const char* const names[] = {"copied", "cloned", "assigned to a new body",
                                          "assigned to a parsed body"};
      for (int i = 0; i < 4; ++i)
      {
         same(look(*results[i]), expected, names[i], start);
         std::unique_ptr<Contents> again(results[i]->clone());
         results[i].reset();
         same(look(*again), expected, names[i], start);
      }
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   const Data input = zelfuzz::bytes(data, size);
   size_t eol = input.find("\n");
   if (eol == Data::npos)
   {
      return 0;
   }
   const Data text = input.substr(eol + 1);
   if (eol > 0 && input[eol - 1] == '\r')
   {
      --eol;
   }
   const Data line = input.substr(0, eol);
   Mime type;
   try
   {
      Mime read(HeaderFieldValue(line.data(), static_cast<unsigned int>(line.size())),
                Headers::ContentType);
      read.checkParsed();
      type = read;
      // Else the class makes up a random one, and two bodies of the same text differ.
      if (type.type().isEqualNoCase("multipart") && !type.exists(p_boundary))
      {
         type.param(p_boundary) = "boundary42";
      }
   }
   catch (const BaseException&)
   {
      return 0;
   }
   try
   {
      run([&type](const Data& t)
          { return std::unique_ptr<Contents>(Contents::createContents(type, t)); },
          text);
      if (ContentsFactoryBase::find(type) == nullptr)
      {
         run([&type](const Data& t) -> std::unique_ptr<Contents>
             {
                return std::make_unique<GenericContents>(
                   HeaderFieldValue(t.data(), static_cast<unsigned int>(t.size())), type);
             },
             text);
      }
   }
   catch (const BaseException&)
   {
      // What a body's class throws outside a read (a copy of a broken header field).
   }
   return 0;
}
