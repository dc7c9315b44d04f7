#pragma once
// Whether the answer to the manifest came from a network that holds every
// request until the player signs in on a web page (hotels, trains, cafés),
// rather than from the update server. Such a network answers with a redirect
// to its page, with 511 (Network Authentication Required), or with its page
// itself under the manifest's name. A manifest is XML, never a web page: a body
// that begins as HTML, or one sent as text/html that begins neither as XML nor
// with the manifest's element, is the network's page. A redirect to the same
// name elsewhere (a server that moved, http:// sent on to https://) is no
// sign-in page.
#include <string_view>

struct AnswerClues {
    long status = 0;
    std::string_view contentType;
    std::string_view bodyStart; // the first bytes of a 200 answer's body
    std::string_view location;  // where a redirect points
    std::string_view asked;     // the name asked for ("files.xml", "channels/beta/files.xml")
};

bool IsSignInAnswer(const AnswerClues& answer);
