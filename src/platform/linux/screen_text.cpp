#include "platform/screen_text.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <tesseract/capi.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/linux/x11_connection.h"

namespace kiv::platform {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
struct TessEnder {
    void operator()(TessBaseAPI* api) const {
        TessBaseAPIEnd(api);
        TessBaseAPIDelete(api);
    }
};

std::optional<unsigned long> cardinal(Display* display, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (data != nullptr && count == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr) XFree(data);
    return value;
}

bool ours(Display* display, Window window) {
    const std::optional<unsigned long> pid =
        cardinal(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
    return pid && *pid == static_cast<unsigned long>(::getpid());
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1;
}

// The active window when it is another program's; else the topmost mapped top-level window that
// is not ours.
std::optional<Window> front_window(Display* display) {
    const Window root = DefaultRootWindow(display);
    if (const auto active =
            cardinal(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
        active && *active != 0 && !ours(display, *active) && viewable(display, *active))
        return *active;
    Window root_back = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_back, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = count; i > 0 && !found; --i) {  // the tree lists the top last
        const Window window = children[i - 1];
        if (viewable(display, window) && !ours(display, window)) found = window;
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

// The window's picture as one grey byte per pixel, in memory only.
std::vector<unsigned char> grey_pixels(XImage& image) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(&image, x, y);
            const unsigned long r = (pixel & image.red_mask) >> __builtin_ctzl(image.red_mask | 1);
            const unsigned long g =
                (pixel & image.green_mask) >> __builtin_ctzl(image.green_mask | 1);
            const unsigned long b =
                (pixel & image.blue_mask) >> __builtin_ctzl(image.blue_mask | 1);
            grey[static_cast<std::size_t>(y) * image.width + x] =
                static_cast<unsigned char>((r * 30 + g * 59 + b * 11) / 100);
        }
    }
    return grey;
}

// A window may go while it is read; its error then only fails this read. Xlib's own handler
// would end the process.
int ignore_protocol_error(Display*, XErrorEvent*) { return 0; }

class QuietErrors {
public:
    explicit QuietErrors(Display* display)
        : display_(display), before_(XSetErrorHandler(&ignore_protocol_error)) {}
    ~QuietErrors() {
        XSync(display_, False);
        XSetErrorHandler(before_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    Display* display_;
    int (*before_)(Display*, XErrorEvent*);
};

// The window's rectangle as it shows on the screen, cut to the screen.
std::unique_ptr<XImage, ImageDestroyer> capture(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return nullptr;
    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) return nullptr;
    const int right = std::min(x + attributes.width, DisplayWidth(display, DefaultScreen(display)));
    const int bottom =
        std::min(y + attributes.height, DisplayHeight(display, DefaultScreen(display)));
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (right - x < 2 || bottom - y < 2) return nullptr;
    return std::unique_ptr<XImage, ImageDestroyer>(
        XGetImage(display, root, x, y, static_cast<unsigned>(right - x),
                  static_cast<unsigned>(bottom - y), AllPlanes, ZPixmap));
}

}  // namespace

std::optional<ScreenText> front_window_text(const std::string& display_name) {
    bool lost = false;
    std::unique_ptr<Display, DisplayCloser> display(open_x11_connection(display_name, &lost));
    if (!display) return std::nullopt;
    std::vector<unsigned char> grey;
    int width = 0;
    int height = 0;
    ScreenText read;
    {
        const QuietErrors quiet(display.get());
        const std::optional<Window> window = front_window(display.get());
        if (!window) return std::nullopt;
        const std::unique_ptr<XImage, ImageDestroyer> image = capture(display.get(), *window);
        if (!image || lost || image->red_mask == 0) return std::nullopt;
        grey = grey_pixels(*image);
        width = image->width;
        height = image->height;
        read.title = window_title(display.get(), *window);
    }
    display.reset();
    std::unique_ptr<TessBaseAPI, TessEnder> ocr(TessBaseAPICreate());
    if (!ocr || TessBaseAPIInit3(ocr.get(), nullptr, "eng") != 0) return std::nullopt;
    TessBaseAPISetImage(ocr.get(), grey.data(), width, height, 1, width);
    TessBaseAPISetSourceResolution(ocr.get(), 96);
    char* text = TessBaseAPIGetUTF8Text(ocr.get());
    if (text == nullptr) return std::nullopt;
    read.text = text;
    TessDeleteText(text);
    return read;
}

}  // namespace kiv::platform
