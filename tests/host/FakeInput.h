// Real pointer and key input through the X server's test extension, on the display the
// test runs on. Each action goes to the server as a whole (a key's press and release
// together) and has been taken by the server when it returns, so a busy machine cannot
// pull a press and its release apart; the display's key auto-repeat is off all the same.
// Callers wait for the outcome with pumpMessagesUntil. Include it after every other
// header: Xlib's macros (KeyPress, None, Bool) break the ones that follow.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace vorlune::test
{
class FakePointer
{
public:
    FakePointer() : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            XAutoRepeatOff (display);
            XSync (display, False);
        }
    }

    ~FakePointer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    FakePointer (const FakePointer&) = delete;
    FakePointer& operator= (const FakePointer&) = delete;

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (juce::Point<int> screen)
    {
        motion (screen);
        send();
    }

    void click (juce::Point<int> screen)
    {
        motion (screen);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        send();
    }

    // A press, moves up by `upPixels` in `steps` and a release.
    void dragUp (juce::Point<int> screen, int upPixels, int steps)
    {
        motion (screen);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        for (int step = 1; step <= steps; ++step)
            motion (screen.translated (0, -upPixels * step / steps));
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        send();
    }

    // One key press and release, with Shift and Ctrl held as asked.
    void key (KeySym symbol, bool shift = false, bool control = false)
    {
        const auto toggle = [this] (KeySym s, bool down) {
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, s), down ? True : False, CurrentTime);
        };
        if (control)
            toggle (XK_Control_L, true);
        if (shift)
            toggle (XK_Shift_L, true);
        toggle (symbol, true);
        toggle (symbol, false);
        if (shift)
            toggle (XK_Shift_L, false);
        if (control)
            toggle (XK_Control_L, false);
        send();
    }

    void keys (KeySym symbol, int times)
    {
        for (int i = 0; i < times; ++i)
            key (symbol);
    }

    void type (const char* text)
    {
        for (; *text != 0; ++text)
            key (*text == ' ' ? XK_space : (KeySym) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) *text),
                 juce::CharacterFunctions::isUpperCase ((juce::juce_wchar) *text));
    }

    // Whether the server shows a window inside the component's own at this point of the
    // screen: a hosted editor's view is a window of the plug-in's inside the host's.
    bool showsAChildWindowAt (const juce::Component& component, juce::Point<int> screen) const
    {
        const auto window = windowOf (component);
        int x = 0, y = 0;
        Window child = 0;
        return window != 0
            && XTranslateCoordinates (display, DefaultRootWindow (display), window, screen.x, screen.y, &x, &y, &child) != 0
            && child != 0;
    }

    // Whether the server sends key presses to the component's window or one inside it: a
    // click gives the keyboard focus, but keys sent before it arrives go elsewhere.
    bool sendsKeysTo (const juce::Component& component) const
    {
        const auto target = windowOf (component);
        Window focus = 0;
        int revertTo = 0;
        XGetInputFocus (display, &focus, &revertTo);
        for (auto window = focus; window != None && window != PointerRoot;)
        {
            if (window == target)
                return true;
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return false;
            XFree (children);
            window = window == root ? None : parent;
        }
        return false;
    }

    // Hands a key to the deepest window at `screen` inside the component's own while the
    // system's focus stays on the component's window, as a host that keeps the focus for
    // itself and passes keys on does (Ardour with its keyboard grab on).
    void handKeyOn (const juce::Component& component, juce::Point<int> screen, KeySym symbol, bool control = false)
    {
        const auto window = windowOf (component);
        auto target = window;
        for (Window child = window; child != None;)
        {
            int x = 0, y = 0;
            target = child;
            if (XTranslateCoordinates (display, DefaultRootWindow (display), target, screen.x, screen.y, &x, &y, &child) == 0)
                break;
        }
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XKeyEvent event {};
        event.display = display;
        event.window = target;
        event.root = DefaultRootWindow (display);
        event.time = CurrentTime;
        event.same_screen = True;
        const auto hand = [&] (KeySym s, bool down) {
            event.type = down ? KeyPress : KeyRelease;
            event.keycode = XKeysymToKeycode (display, s);
            XSendEvent (display, target, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*> (&event));
            if (s == XK_Control_L)
                event.state = down ? ControlMask : 0;
        };
        if (control)
            hand (XK_Control_L, true);
        hand (symbol, true);
        hand (symbol, false);
        if (control)
            hand (XK_Control_L, false);
        send();
    }

private:
    static Window windowOf (const juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr ? static_cast<Window> (reinterpret_cast<uintptr_t> (peer->getNativeHandle())) : None;
    }

    void motion (juce::Point<int> screen) { XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime); }

    // Waits for the server to take what was sent.
    void send() { XSync (display, False); }

    Display* display;
};
} // namespace vorlune::test
