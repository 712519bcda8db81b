#pragma once

// For the platform layer only (web views share the client's cookies and session).

#include <libsoup/soup.h>

#include "platform/net/CookieStorage.h"

namespace net {

// The jar behind CookieStorage::shared(); owned by the storage, never unref it.
SoupCookieJar* sharedCookieJar();
// The session of HttpClient::shared(); main thread only.
SoupSession* sharedSoupSession();

Cookie cookieFromSoup(SoupCookie* cookie);
// A new SoupCookie; the caller owns it.
SoupCookie* cookieToSoup(const Cookie& cookie);

}  // namespace net
