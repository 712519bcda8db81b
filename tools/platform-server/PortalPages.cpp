/*
 * Builds the three HTML pages served under /portal/ by joining fixed string pieces. Each head ends
 * inside an open title element or an opening script tag, the shared bridge hand-shake script
 * follows, and the page script closes the document. The page scripts call withBridge, so the
 * bridge script must come first inside the same script element. The main page lets the app's
 * native handlers be called from tiles, registers the handlers the app calls back, and keeps logs
 * in window globals. The two other pages each call one or two handlers.
 */
#include "tools/platform-server/PortalPages.h"

namespace platformserver {

namespace {

// Shared by the three pages: the bridge kit's page-side hand-shake.
const char* kBridgeScript = R"(
  function withBridge(fn) {
    if (window.WebViewJavascriptBridge) { return fn(window.WebViewJavascriptBridge); }
    if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(fn); }
    window.WVJBCallbacks = [fn];
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = 'https://__bridge_loaded__';
    document.documentElement.appendChild(frame);
    setTimeout(function () { document.documentElement.removeChild(frame); }, 0);
  }
)";

// Ends inside the open <h1 id="title">, so whatever portalPage appends becomes the title text. The
// body is a full-height flex column with overflow hidden. The header, banner and tile grid have
// fixed heights, and #results takes the remaining height, clipping the oldest rows that show() has
// pushed to the bottom.
const char* kPortalHead = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>数字校园</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; height: 100%; }
  body { font-family: sans-serif; background: #f4f7f6; color: #333; display: flex; flex-direction: column;
         overflow: hidden; -webkit-user-select: none; }
  header { height: 44px; flex: none; display: flex; align-items: center; padding: 0 12px; background: #fff;
           border-bottom: 1px solid #e6e6e6; }
  header img { width: 30px; height: 30px; margin-right: 8px; }
  header h1 { font-size: 16px; margin: 0; flex: 1; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  header span { font-size: 12px; color: #3dd187; }
  #banner { position: relative; height: 104px; flex: none; }
  #campus { width: 100%; height: 104px; object-fit: cover; display: block; }
  #banner p { position: absolute; left: 10px; bottom: 6px; margin: 0; font-size: 12px; color: #fff;
              background: rgba(0,0,0,.35); padding: 2px 8px; border-radius: 10px; pointer-events: none; }
  #quick { display: none; flex: none; margin: 0; padding: 4px 12px; font-size: 12px; background: #fff3cd; color: #8a6d3b;
           white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  #apps { flex: none; display: grid; grid-template-columns: repeat(5, 1fr); background: #fff; padding: 4px 2px;
          margin-top: 6px; }
  #apps button { height: 54px; border: 0; background: none; padding: 0; font-size: 11px; color: #333;
                 display: flex; flex-direction: column; align-items: center; justify-content: center; }
  #apps button i { width: 28px; height: 28px; border-radius: 9px; color: #fff; font-style: normal; font-size: 14px;
                   line-height: 28px; margin-bottom: 3px; font-weight: bold; }
  #apps button:active { background: #eef8f2; }
  #resultsTitle { flex: none; margin: 6px 12px 2px; font-size: 13px; color: #888; }
  #results { flex: 1; list-style: none; margin: 0 8px 8px; padding: 0; overflow: hidden; }
  #results li { font-size: 12px; line-height: 16px; padding: 4px 8px; margin-bottom: 3px; border-radius: 6px;
                background: rgba(255,255,255,.85); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  #results li b { color: #1e8c5a; margin-right: 6px; }
</style></head>
<body>
<header><img src="/assets/logo.png" alt=""><h1 id="title">)";

// Closes the title text opened in kPortalHead, then lays out 17 tile buttons in four rows of the
// five-column grid, and ends by opening the script element. Every key of the tiles object in
// kPortalScript must be a button id here, because the script assigns onclick to
// getElementById(key). #quick stays hidden unless the page is opened with from=quick, which the
// quick-login tile puts in the address it passes to quickLoginApp.
const char* kPortalBody = R"(</h1><span>数字校园</span></header>
<p id="quick"></p>
<div id="banner"><img id="campus" src="/assets/campus.jpg" alt="校园风光"><p>校园风光 · 长按图片可保存</p></div>
<div id="apps">
  <button id="scan"><i style="background:#2ca6fb">扫</i>扫一扫</button>
  <button id="location"><i style="background:#ff9800">位</i>定位签到</button>
  <button id="uploadPhotos"><i style="background:#3dd187">图</i>上传照片</button>
  <button id="uploadVideo"><i style="background:#7e57c2">视</i>上传视频</button>
  <button id="linkShare"><i style="background:#07c160">链</i>分享链接</button>
  <button id="imageShare"><i style="background:#12b7f5">享</i>分享图片</button>
  <button id="longPressSave"><i style="background:#ef6c00">存</i>长按保存</button>
  <button id="miniProgram"><i style="background:#26a69a">书</i>图书馆</button>
  <button id="landscape"><i style="background:#5c6bc0">课</i>横屏课表</button>
  <button id="quickLogin"><i style="background:#ec407a">快</i>快速登录</button>
  <button id="requestUrl"><i style="background:#8d6e63">址</i>请求地址</button>
  <button id="online"><i style="background:#00897b">网</i>网络状态</button>
  <button id="statusColor"><i style="background:#1e88e5">色</i>状态栏色</button>
  <button id="chatAuth"><i style="background:#07c160">微</i>微信授权</button>
  <button id="loginPage"><i style="background:#78909c">登</i>登录页</button>
  <button id="appInfo"><i style="background:#42a5f5">信</i>应用信息</button>
  <button id="logout"><i style="background:#e53935">退</i>退出登录</button>
</div>
<p id="resultsTitle">消息与结果</p>
<ul id="results"></ul>
<script>)";

// portalLog keeps page-handler data and handler replies in arrival order, and portalText(name)
// returns a row's text or an empty string. show() keeps one row per kind, with id "result-<name>",
// and moves it to the top. Each click maps its handler to the page handler's row key, so "正在定位…"
// from getBDLocation is later replaced by the onGetBDLocation result. getAppInfo shows only its
// reply, so #answer appears holding that text. statusColor cycles: clicks one to four send
// #1e88e5, #3dd187, #ff7043, #1e88e5. Uploads use 512 KiB chunks and a 200 MiB limit.
const char* kPortalScript = R"(
  var q = new URLSearchParams(location.search);
  var site = q.get('site') || '';
  var origin = location.origin;
  // What the app said to this page, for the client's tests: page-handler calls and replies.
  window.portalLog = [];

  // The newest answer of each kind goes to the top of the list, replacing the older one.
  function show(name, label, text) {
    var li = document.getElementById('result-' + name);
    if (!li) {
      li = document.createElement('li');
      li.id = 'result-' + name;
      li.innerHTML = '<b></b><span class="text"></span>';
      li.querySelector('b').textContent = label;
    }
    var span = li.querySelector('.text');
    if (name === 'getAppInfo') span.id = 'answer';
    span.textContent = text;
    li.title = text;
    var list = document.getElementById('results');
    list.insertBefore(li, list.firstChild);
  }
  window.portalText = function (name) {
    var li = document.getElementById('result-' + name);
    return li ? li.querySelector('.text').textContent : '';
  };
  function parsed(text) { try { return JSON.parse(text); } catch (e) { return null; } }
  function described(page, result) {
    if (page === 'onGetBDLocation') {
      var loc = parsed(result);
      if (!loc) return String(result);
      if (loc.code !== '200' || !loc.data || !loc.data.latitude) return '定位失败：' + loc.msg;
      return loc.data.addr + '（' + loc.data.latitude + ', ' + loc.data.lontitude + '）' + loc.msg;
    }
    if (page === 'onSlicingUpload') {
      var files = parsed(result);
      if (!Array.isArray(files)) return String(result);
      return '已上传 ' + files.length + ' 个文件：' + files.map(function (f) { return f.filePath || f.fileName || '?'; }).join('，');
    }
    if (page === 'onQrResult2H5') return '扫码结果：' + result;
    if (page === 'onWechatResult2H5') return '授权码：' + result;
    return String(result);
  }
  var pageLabels = {onGetBDLocation: '定位', onSlicingUpload: '上传', onQrResult2H5: '扫一扫', onWechatResult2H5: '微信授权'};
  withBridge(function (bridge) {
    Object.keys(pageLabels).forEach(function (name) {
      bridge.registerHandler(name, function (data, reply) {
        portalLog.push({page: name, data: data});
        show(name, pageLabels[name], described(name, data && data.result));
        reply({});
      });
    });
  });
  window.portalCall = function (name, data, answered) {
    withBridge(function (bridge) {
      bridge.callHandler(name, data, function (reply) {
        portalLog.push({handler: name, reply: reply});
        if (answered) answered(reply);
      });
    });
  };

  // Each tile: the handler, its arguments, what the page says at once, and, for handlers
  // that reply, what it makes of the reply.
  var colours = ['#1e88e5', '#3dd187', '#ff7043'];
  var colourTurn = 0, saving = false;
  var uploadSettings = function (video) {
    return {siteURl: origin + '/slicing/', checkFile_server: 'checkFile', checkChunk_server: 'checkChunk',
            upload_server: 'finishChunk', complete_upload_server: 'completeUpload',
            isVideoSelect: video ? 1 : 0, isCameraSelect: video ? 0 : 1, isFileSelect: 0,
            fileNumLimit: video ? 1 : 2, upfileType: video ? 'video' : 'image',
            maxFileSingleSizeLimit: 200 * 1024 * 1024, chunkSize: 524288,
            column_key: video ? 'classVideo' : 'homework', uploadType: video ? '3' : '2',
            themeColor: video ? '#7e57c2' : '#3dd187'};
  };
  var tiles = {
    scan: function () { return ['scanQrCode', {}, '扫一扫', '已打开扫码']; },
    location: function () { return ['getBDLocation', {}, '定位', '正在定位…']; },
    uploadPhotos: function () {
      var settings = uploadSettings(false);
      return ['slicingUpload', settings, '上传', '请选择照片（最多 ' + settings.fileNumLimit + ' 张）'];
    },
    uploadVideo: function () { return ['slicingUpload', uploadSettings(true), '上传', '请选择视频（不超过 200MB）']; },
    linkShare: function () {
      return ['linkShare', {url: origin + '/portal/index.html?site=' + encodeURIComponent(site) + '#notice',
                            title: '开学通知', content: '2026 年秋季学期开学安排，请家长和同学们查看。',
                            imageUrl: origin + '/assets/notice.png'}, '分享', '分享链接：开学通知'];
    },
    imageShare: function () { return ['share', {imgUrl: origin + '/assets/campus.jpg'}, '分享', '分享图片：校园风光']; },
    longPressSave: function () {
      saving = !saving;
      return ['setLongClickSaveImg', {able: saving ? 1 : 0}, '长按保存', saving ? '已开启：长按校园图片可保存' : '已关闭'];
    },
    miniProgram: function () {
      return ['jump2OutlinkPage', {obj: {title: '图书馆', url: origin + '/portal/mini.html', color: '#26a69a'}},
              '图书馆', '已打开图书馆'];
    },
    landscape: function () {
      return ['jump2OutlinkLandscapePage', {url: origin + '/portal/landscape.html'}, '横屏课表', '已打开课表'];
    },
    quickLogin: function () {
      return ['quickLoginApp', {href: origin + '/portal/index.html?site=' + encodeURIComponent(site) + '&from=quick'},
              '快速登录', '正在登录…'];
    },
    requestUrl: function () {
      return ['getRequestUrl', {}, '请求地址', '查询中…', function (r) { return r && r.result; }];
    },
    online: function () {
      return ['detectOnline', {}, '网络状态', '查询中…',
              function (r) { return r && r.result === 1 ? '在线（1）' : '离线（' + (r && r.result) + '）'; }];
    },
    statusColor: function () {
      var c = colours[colourTurn++ % colours.length];
      return ['changeStatusColor', {color: c}, '状态栏', '颜色 ' + c];
    },
    chatAuth: function () { return ['getWechatAuthCode', {}, '微信授权', '等待微信授权…']; },
    loginPage: function () { return ['jump2LoginPage', {}, '登录页', '正在前往登录页…']; },
    appInfo: function () {
      return ['getAppInfo', {}, '应用信息', '查询中…', function (r) {
        document.body.style.background = '#dff0d8';
        return (r && r.result) || '';
      }];
    },
    logout: function () { return ['logout', {}, '退出登录', '正在退出…']; }
  };
  Object.keys(tiles).forEach(function (id) {
    document.getElementById(id).onclick = function () {
      var t = tiles[id]();
      var name = t[0], key = name === 'slicingUpload' ? 'onSlicingUpload' : name;
      if (name === 'scanQrCode') key = 'onQrResult2H5';
      if (name === 'getBDLocation') key = 'onGetBDLocation';
      if (name === 'getWechatAuthCode') key = 'onWechatResult2H5';
      if (name !== 'getAppInfo') show(key, t[2], t[3]);
      portalCall(name, t[1], t[4] ? function (reply) { show(key, t[2], t[4](reply)); } : null);
    };
  });
  if (q.get('from') === 'quick') {
    var note = document.getElementById('quick');
    note.textContent = '快速登录成功，已打开：' + location.pathname + location.search;
    note.style.display = 'block';
  }
</script>
</body>
</html>
)";

// The library page has two fixed book entries and two buttons. It ends by opening the script
// element, so kBridgeScript and kMiniScript follow inside it.
const char* kMiniHead = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>图书馆</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #f4f7f6; color: #333; }
  h2 { font-size: 16px; margin: 12px; }
  .book { display: flex; align-items: center; background: #fff; margin: 0 12px 8px; padding: 10px; border-radius: 8px; }
  .book i { width: 36px; height: 48px; border-radius: 4px; margin-right: 10px; }
  .book p { margin: 0; font-size: 13px; }
  .book small { color: #999; }
  .actions { display: flex; gap: 10px; margin: 16px 12px; }
  .actions button { flex: 1; height: 44px; border: 0; border-radius: 8px; color: #fff; font-size: 15px; }
  #said { margin: 0 12px; font-size: 12px; color: #1e8c5a; }
</style></head>
<body>
<h2>借阅中的图书</h2>
<div class="book"><i style="background:#26a69a"></i><p>《平凡的世界》<br><small>应还日期 2026-09-20</small></p></div>
<div class="book"><i style="background:#ef6c00"></i><p>《时间简史》<br><small>应还日期 2026-09-28</small></p></div>
<div class="actions">
  <button id="statusRed" style="background:#e53935">状态栏变红</button>
  <button id="close" style="background:#78909c">关闭</button>
</div>
<p id="said"></p>
<script>)";

// Each button pushes its handler name to pageLog, so the log keeps the order of the calls. It then
// writes what it asked for into #said and calls the handler with no reply callback.
const char* kMiniScript = R"(
  window.pageLog = [];
  function ask(name, data, said) {
    pageLog.push(name);
    document.getElementById('said').textContent = said;
    withBridge(function (bridge) { bridge.callHandler(name, data); });
  }
  document.getElementById('statusRed').onclick = function () { ask('changeStatusColor', {color: '#e53935'}, '已请求状态栏颜色 #e53935'); };
  document.getElementById('close').onclick = function () { ask('closeOutLinkPage', {}, '正在关闭…'); };
</script>
</body>
</html>
)";

// A dark timetable page with a back button; like the other heads, it ends by opening the script
// element.
const char* kLandscapeHead = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>课表</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #1d2733; color: #fff; }
  .bar { display: flex; align-items: center; padding: 6px 10px; }
  .bar h2 { flex: 1; font-size: 15px; margin: 0; }
  #back { height: 34px; padding: 0 18px; border: 0; border-radius: 17px; background: #3dd187; color: #fff; font-size: 14px; }
  table { width: calc(100% - 20px); margin: 0 10px; border-collapse: collapse; font-size: 12px; }
  td, th { border: 1px solid #3a4756; text-align: center; height: 30px; }
  th { background: #2a3644; }
</style></head>
<body>
<div class="bar"><h2>高一（3）班 · 本周课表</h2><button id="back">返回</button></div>
<table>
  <tr><th></th><th>周一</th><th>周二</th><th>周三</th><th>周四</th><th>周五</th></tr>
  <tr><th>1</th><td>语文</td><td>数学</td><td>英语</td><td>物理</td><td>化学</td></tr>
  <tr><th>2</th><td>数学</td><td>英语</td><td>语文</td><td>化学</td><td>生物</td></tr>
  <tr><th>3</th><td>英语</td><td>物理</td><td>数学</td><td>语文</td><td>历史</td></tr>
  <tr><th>4</th><td>体育</td><td>历史</td><td>地理</td><td>数学</td><td>英语</td></tr>
  <tr><th>5</th><td>美术</td><td>化学</td><td>生物</td><td>音乐</td><td>班会</td></tr>
</table>
<script>)";

// The back button logs backLastVC, then calls it with no data and no reply callback.
const char* kLandscapeScript = R"(
  window.pageLog = [];
  document.getElementById('back').onclick = function () {
    pageLog.push('backLastVC');
    withBridge(function (bridge) { bridge.callHandler('backLastVC'); });
  };
</script>
</body>
</html>
)";

// Escapes the four characters that could end element text or a double-quoted attribute; for
// example, "A&B<1>" becomes "A&amp;B&lt;1&gt;". Single quotes pass through unchanged, and the
// result is only placed as the title's element text.
std::string escapedHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// An empty name, which the server passes for an unknown site, shows the default title instead of
// an empty header.
std::string portalPage(const std::string& schoolName) {
    return std::string(kPortalHead) + escapedHtml(schoolName.empty() ? "数字校园" : schoolName) + kPortalBody +
           kBridgeScript + kPortalScript;
}

// withBridge calls back at once when the bridge object exists and queues the callback while a load
// is pending. Otherwise it starts a load through a hidden iframe that it removes on the next tick.
// These two pages have no variable part, so they are the same on every request.
std::string miniProgramPage() { return std::string(kMiniHead) + kBridgeScript + kMiniScript; }

std::string landscapePage() { return std::string(kLandscapeHead) + kBridgeScript + kLandscapeScript; }

}  // namespace platformserver
