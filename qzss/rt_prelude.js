/* Style runtime prelude. Placed first in both style programs: the single-output
   program continues directly with "setCssToHead([", the page-mode common
   program with "var _C= [". This comment is not part of the emitted text,
   which begins with the line after it. */
var BASE_DEVICE_WIDTH = 750;
var isIOS = navigator.userAgent.match("iPhone");
var deviceWidth;
var deviceDPR;
if (window.__deviceInfo && typeof window.__deviceInfo.getWidth === "function" && typeof window.__deviceInfo.getPixelRatio === "function") {
  deviceWidth = window.__deviceInfo.getWidth();
  deviceDPR = window.__deviceInfo.getPixelRatio();
} else {
  deviceWidth = window.screen.width || 375;
  deviceDPR = window.devicePixelRatio || 2;
}
var eps = 1e-4;
var Ca = {};
function transformRPX(number) {
  number = number / BASE_DEVICE_WIDTH * deviceWidth;
  number = Math.floor(number + eps);
  if (number === 0) {
    if (deviceDPR === 1 || !isIOS) {
      return 1;
    }
    return 0.5;
  }
  return number;
}
function makeup(file, suffix) {
  var items;
  if (typeof file === "number") {
    if (Ca.hasOwnProperty(file)) {
      return "";
    }
    Ca[file] = true;
    items = _C[file];
  } else {
    items = file;
  }
  var res = "";
  for (var i = items.length - 1; i >= 0; --i) {
    var item = items[i];
    if (Object.prototype.toString.call(item) === "[object Array]") {
      var op = item[0];
      if (op === 0) {
        res = transformRPX(item[1]) + "px" + res;
      } else if (op === 1) {
        res = suffix + res;
      } else if (op === 2) {
        res = makeup(item[1], suffix) + res;
      }
    } else {
      res = item + res;
    }
  }
  return res;
}
function setCssToHead(file, _xcInvalid) {
  return function (suffix, opt) {
    if (typeof suffix === "undefined") {
      suffix = "";
    }
    if (opt && typeof opt.allowIllegalSelector !== "undefined" && typeof _xcInvalid !== "undefined") {
      if (opt.allowIllegalSelector) {
        console.warn("For developer:" + _xcInvalid);
      } else {
        console.error(_xcInvalid + "This qzss file is ignored.");
        return;
      }
    }
    Ca = {};
    css = makeup(file, suffix);
    var style = document.createElement("style");
    var head = document.head || document.getElementsByTagName("head")[0];
    style.setAttribute("type", "text/css");
    if (style.styleSheet) {
      style.styleSheet.cssText = css;
    } else {
      style.appendChild(document.createTextNode(css));
    }
    head.appendChild(style);
  };
}
