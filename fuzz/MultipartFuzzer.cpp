// A multipart body (nested parts too): its boundary is the first "--" line of the input,
// as a sender's Content-Type would name it; every part is parsed and the whole written back.
#include <memory>

#include "FuzzSupport.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "rutil/BaseException.h"
#include "rutil/DataStream.h"

using namespace resip;

namespace
{

// Walks the text line by line; "--abc\r\n" gives "abc", without the dashes or the line ending.
Data boundaryOf(const Data& text)
{
   size_t start = 0;
   while (start < text.size())
   {
      size_t end = text.find("\n", start);
      if (end == Data::npos)
      {
         end = text.size();
      }
      // The length test comes first, so both index reads stay inside the text; a bare "--" before
      // a newline is passed over.
      if (end - start > 2 && text[start] == '-' && text[start + 1] == '-')
      {
         size_t stop = end;
         if (stop > start && text[stop - 1] == '\r')
         {
            --stop;
         }
         return text.substr(start + 2, stop - start - 2);
      }
      // After a last line with no newline this is size + 1, which ends the loop.
      start = end + 1;
   }
   return Data("boundary42");
}

void visit(Contents& contents, int depth)
{
   (void)contents.getBodyData();
   if (auto* multi = dynamic_cast<MultipartMixedContents*>(&contents))
   {
      // Bounds the recursion on nested input: containers at depths 0 to 8 are opened, one at depth
      // 9 only has its body data read.
      if (depth > 8)
      {
         return;
      }
      for (Contents* part : multi->parts())
      {
         visit(*part, depth + 1);
      }
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   zelfuzz::quietLog();
   const Data text = zelfuzz::bytes(data, size);
   for (const char* subtype : {"mixed", "related", "alternative", "signed"})
   {
      Mime type("multipart", subtype);
      // A parse error ends the attempt for this subtype only; the loop goes on to the next.
      try
      {
         type.param(p_boundary) = boundaryOf(text);
         std::unique_ptr<Contents> body(Contents::createContents(type, text));
         visit(*body, 0);
         Data out;
         DataStream ds(out);
         body->encode(ds);
      }
      catch (BaseException&)
      {
      }
   }
   return 0;
}
