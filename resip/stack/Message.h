#pragma once

#include <iosfwd>

namespace resip
{

class TransactionUser;

// Base of every message queued inside the stack. Remembers the transaction user the
// message belongs to (not owned, null when none).
class Message
{
public:
   Message() = default;
   Message(const Message&) = default;
   Message& operator=(const Message&) = default;
   virtual ~Message() = default;

   // A new heap copy; null for kinds that are never copied.
   virtual Message* clone() const = 0;
   virtual std::ostream& encode(std::ostream& strm) const = 0;
   // One-line summary for log lines.
   virtual std::ostream& encodeBrief(std::ostream& strm) const = 0;

   // Streams a message in its brief form: `os << Message::Brief(msg)`.
   class Brief
   {
   public:
      explicit Brief(const Message& source) : mSource(source) {}
      const Message& mSource;
   };

   TransactionUser* getTransactionUser() const { return mTu; }
   void setTransactionUser(TransactionUser* tu) { mTu = tu; }
   bool hasTransactionUser() const { return mTu != nullptr; }

protected:
   TransactionUser* mTu = nullptr;
};

// Both write the encoded text up to its first NUL byte.
std::ostream& operator<<(std::ostream& strm, const Message& msg);
std::ostream& operator<<(std::ostream& strm, const Message::Brief& brief);

}  // namespace resip
