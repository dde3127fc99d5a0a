#pragma once
// The replicated wrapper of one string. C++ keeps it as UTF-8; on the wire it is 16-bit characters.
#include <string>

#include "platform/net/serialization.h"

namespace session {

struct NetworkString {
    std::string str;

    NetworkString& SetStr(std::string s) {
        str = std::move(s);
        return *this;
    }
    bool operator==(const NetworkString& o) const { return str == o.str; }

    void NetWrite(platform::NetWriter& w) const { w.Str16(platform::Utf8ToUtf16(str)); }
    bool NetRead(platform::NetReader& r, const platform::NetLimits& l) {
        std::u16string s = r.Str16(l.maxStringLength);
        if (!r.ok()) return false;
        str = platform::Utf16ToUtf8(s);
        return true;
    }
};

}  // namespace session
