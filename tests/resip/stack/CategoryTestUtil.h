#pragma once

// Helpers for header value tests: a category over raw text (as a received header value)
// and the text written once the value counts as changed.
#include <cstring>
#include <memory>

#include "TestCategory.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderTypes.h"
#include "rutil/ParseException.h"

namespace zeltest
{

// `text` must outlive the value (the raw bytes are borrowed, as from a receive buffer).
template <class T>
std::unique_ptr<T> received(const char* text, resip::Headers::Type type = resip::Headers::NONE)
{
   return std::make_unique<T>(
      resip::HeaderFieldValue(text, static_cast<unsigned int>(std::strlen(text))), type,
      nullptr);
}

// Parses, then writes from the fields.
template <class T>
resip::Data rewritten(T& value)
{
   value.checkParsed();
   value.markDirty();
   return encoded(value);
}

// The parse failure of a value, or an empty message when it parsed.
template <class T>
resip::Data parseFailure(const T& value)
{
   try
   {
      value.checkParsed();
   }
   catch (const resip::ParseException& e)
   {
      return e.getMessage().empty() ? resip::Data("?") : e.getMessage();
   }
   return resip::Data();
}

}  // namespace zeltest
