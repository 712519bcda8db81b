#pragma once

#include <string>

namespace platformserver {

// The school's pages that the server stands in for, as a person sees them in the client.
//
// The portal (/portal/index.html?site=<code>): the school's name and logo, a campus picture
// to long-press (#campus), and one tile for each of the app's bridge handlers, each with
// realistic arguments; "slicingUpload" has two tiles, photos and video. Every reply and
// every call the app makes on the page ("onGetBDLocation", "onSlicingUpload",
// "onQrResult2H5", "onWechatResult2H5") is shown in the results list: the entry
// #result-<name> holds the last one, its `.text` what the page made of it. For tests,
// window.portalLog collects each reply ({handler, reply}) and page call ({page, data});
// portalCall(name, data) calls a handler; the tile #appInfo shows its answer in #answer
// and tints the page; #logout calls "logout".
std::string portalPage(const std::string& schoolName);

// The mini-program style page (/portal/mini.html): the library's page, with the tiles
// #statusRed ("changeStatusColor") and #close ("closeOutLinkPage").
std::string miniProgramPage();

// The landscape page (/portal/landscape.html): the week's timetable, with #back
// ("backLastVC"). window.pageLog collects what its buttons asked.
std::string landscapePage();

}  // namespace platformserver
