// SPDX-License-Identifier: Zlib
// The settings window on Windows, as a native dialog: the same widgets,
// places and defaults as the toolkit's window elsewhere, and the same
// argument vector; the game is started with it and the launcher ends with
// the game's status.
#include "launch_args.h"
#include "util.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The lists' choices, read when "done" is pressed: the window and its
// controls are gone by the time the game is started.
LRESULT scale_line = LB_ERR, level_line = CB_ERR;
int volumes[2] = {LAUNCH_DEFAULT_VOLUME, LAUNCH_DEFAULT_VOLUME};  // music, effects
HWND volume_bars[2], volume_values[2];
const char *mode_option = "--maximize=false";
const char *resizable_option = "--resizable=true";
const char *border_option = "--border=true";
bool whole_pixels = false;
bool launch_requested = false;

enum control_id : int {
    ID_WINDOWED = 100,
    ID_MAXIMIZED,
    ID_FULLSCREEN,
    ID_RESIZABLE,
    ID_BORDER,
    ID_SCALE,
    ID_MOD,
    ID_BROWSE,
    ID_WHOLE_PIXELS,
    ID_CLEAR,
    ID_KEYS,
    ID_SET_KEYS,
    ID_CLEAR_KEYS,
    ID_LEVEL,
    ID_MUSIC,
    ID_EFFECTS,
    ID_MUSIC_VALUE,
    ID_EFFECTS_VALUE,
};

struct mode_button {
    int id, y;
    const wchar_t *label;
    const char *option;
};
constexpr mode_button MODES[] = {
    {ID_WINDOWED, 20, L"windowed", "--maximize=false"},
    {ID_MAXIMIZED, 40, L"maximized", "--maximize"},
    {ID_FULLSCREEN, 60, L"fullscreen", "--fullscreen"},
};

HWND main_window, scale_list, mod_field, keys_field, level_choice;
HFONT font;
std::string mod_path;  // UTF-8, as the game reads its arguments

// "start at": the first level, or one the packs that will be loaded hold.
std::vector<std::string> levels;  // the choice's lines after the first
std::string default_pack;         // the game's own pack, listed while no mod is chosen

void list_levels() {
    levels = launch_pack_levels(mod_path.empty() ? default_pack.c_str() : mod_path.c_str());
    SendMessageW(level_choice, CB_RESETCONTENT, 0, 0);
    SendMessageW(level_choice, CB_ADDSTRING, 0, LPARAM(L"first level"));
    for (const std::string &level : levels)
        SendMessageW(level_choice, CB_ADDSTRING, 0, LPARAM(util_wide(level.c_str(), false).c_str()));
    SendMessageW(level_choice, CB_SETCURSEL, 0, 0);
}

// The keys field: after "set", each key pressed is the next action's until
// every action has one; Escape gives up and keeps what was there.
launch_key_capture capture;
bool capturing = false;
std::string keys_option;  // empty: the game's own keys

void show_keys(const std::string &text) { SetWindowTextW(keys_field, util_wide(text.c_str()).c_str()); }

// SDL's name of a key as a key message reports it; null for a key the field
// does not take (punctuation would clash with the option's own ',' and ':').
const char *sdl_key_name(WPARAM vk, LPARAM info) {
    static char letter[2];
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        letter[0] = char(vk);
        return letter;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        static char keypad[] = "Keypad 0";
        keypad[7] = char('0' + (vk - VK_NUMPAD0));
        return keypad;
    }
    const bool extended = info & (1 << 24);  // the right-hand Ctrl and Alt, the keypad's Enter
    const UINT scancode = UINT(info >> 16) & 0xFF;
    switch (vk) {
    case VK_SPACE: return "Space";
    case VK_LEFT: return "Left";
    case VK_RIGHT: return "Right";
    case VK_UP: return "Up";
    case VK_DOWN: return "Down";
    case VK_SHIFT: return MapVirtualKeyW(scancode, MAPVK_VSC_TO_VK_EX) == VK_RSHIFT ? "Right Shift" : "Left Shift";
    case VK_CONTROL: return extended ? "Right Ctrl" : "Left Ctrl";
    case VK_MENU: return extended ? "Right Alt" : "Left Alt";
    case VK_RETURN: return extended ? "Keypad Enter" : "Return";
    case VK_TAB: return "Tab";
    case VK_BACK: return "Backspace";
    case VK_INSERT: return "Insert";
    case VK_DELETE: return "Delete";
    case VK_HOME: return "Home";
    case VK_END: return "End";
    case VK_PRIOR: return "PageUp";
    case VK_NEXT: return "PageDown";
    default: return nullptr;
    }
}

// A key message while the field asks: the next action's key. True when
// the message was the field's.
bool capture_message(const MSG &message) {
    if (!capturing || (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)) return false;
    if (message.wParam == VK_ESCAPE) {
        capturing = false;
        show_keys(keys_option.empty() ? "" : keys_option.substr(7));
    } else if (launch_capture_key(&capture, sdl_key_name(message.wParam, message.lParam))) {
        capturing = false;
        keys_option = launch_keys_option(capture);
        show_keys(keys_option.substr(7));  // without "--keys="
    } else {
        show_keys(launch_capture_prompt(capture));
    }
    return true;
}

HWND control(const wchar_t *kind, const wchar_t *label, DWORD style, int x, int y, int w, int h, int id) {
    HWND made = CreateWindowExW(0, kind, label, WS_CHILD | WS_VISIBLE | style, x, y, w, h, main_window,
                                HMENU(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(made, WM_SETFONT, WPARAM(font), TRUE);
    return made;
}

// A read-only field (the mod's path, the keys chosen), white as the
// toolkit draws one.
HWND read_only_field(int y, int id) {
    HWND made = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_READONLY | ES_AUTOHSCROLL, 40, y, 135,
                                20, main_window, HMENU(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(made, WM_SETFONT, WPARAM(font), TRUE);
    return made;
}

// A label at the toolkit's place for it: left of a field, or under a list.
void label(const wchar_t *text, int x, int y, int w, int h, DWORD align) {
    control(L"STATIC", text, align, x, y, w, h, -1);
}

void build_widgets() {
    control(L"BUTTON", L"", BS_GROUPBOX, 10, 4, 130, 81, -1);
    for (const mode_button &m : MODES)
        control(L"BUTTON", m.label, BS_AUTORADIOBUTTON | WS_TABSTOP | (m.id == ID_WINDOWED ? WS_GROUP : 0), 20, m.y,
                110, 15, m.id);
    CheckRadioButton(main_window, ID_WINDOWED, ID_FULLSCREEN, ID_WINDOWED);
    control(L"BUTTON", L"", BS_GROUPBOX, 10, 89, 130, 76, -1);
    control(L"BUTTON", L"resizable", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 20, 105, 110, 15, ID_RESIZABLE);
    control(L"BUTTON", L"border", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 125, 110, 15, ID_BORDER);
    control(L"BUTTON", L"whole pixels", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 145, 110, 15, ID_WHOLE_PIXELS);
    CheckDlgButton(main_window, ID_RESIZABLE, BST_CHECKED);
    CheckDlgButton(main_window, ID_BORDER, BST_CHECKED);

    scale_list = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | WS_GROUP | LBS_NOTIFY |
                                     LBS_NOINTEGRALHEIGHT,
                                 150, 10, 140, 125, main_window, HMENU(INT_PTR(ID_SCALE)), GetModuleHandleW(nullptr),
                                 nullptr);
    SendMessageW(scale_list, WM_SETFONT, WPARAM(font), TRUE);
    SendMessageW(scale_list, LB_ADDSTRING, 0, LPARAM(L"auto"));
    for (unsigned i = 1; i <= 20; i++) {
        wchar_t line[32];
        swprintf(line, 32, L"x%u (%ux%u)", i, 160 * i, 90 * i);
        SendMessageW(scale_list, LB_ADDSTRING, 0, LPARAM(line));
    }
    SendMessageW(scale_list, LB_SETCURSEL, 0, 0);
    label(L"scale", 150, 137, 140, 15, SS_CENTER);

    label(L"mod", 4, 174, 34, 16, SS_RIGHT);
    mod_field = read_only_field(172, ID_MOD);
    control(L"BUTTON", L"browse", BS_PUSHBUTTON | WS_TABSTOP, 180, 172, 62, 20, ID_BROWSE);
    control(L"BUTTON", L"clear", BS_PUSHBUTTON | WS_TABSTOP, 246, 172, 44, 20, ID_CLEAR);
    label(L"keys", 4, 199, 34, 16, SS_RIGHT);
    keys_field = read_only_field(197, ID_KEYS);
    control(L"BUTTON", L"set", BS_PUSHBUTTON | WS_TABSTOP, 180, 197, 62, 20, ID_SET_KEYS);
    control(L"BUTTON", L"clear", BS_PUSHBUTTON | WS_TABSTOP, 246, 197, 44, 20, ID_CLEAR_KEYS);
    label(L"start at", 4, 224, 54, 16, SS_RIGHT);
    level_choice = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_VSCROLL |
                                   CBS_DROPDOWNLIST, 60, 222, 145, 200, main_window, HMENU(INT_PTR(ID_LEVEL)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(level_choice, WM_SETFONT, WPARAM(font), TRUE);
    // The two volumes, in percent; left at the game's own, they add nothing.
    const wchar_t *volume_labels[2] = {L"music", L"effects"};
    for (int i = 0; i < 2; i++) {
        const int y = 247 + 25 * i;
        label(volume_labels[i], 4, y + 2, 54, 16, SS_RIGHT);
        volume_values[i] = control(L"STATIC", L"80", SS_CENTER | WS_BORDER, 60, y, 34, 20, ID_MUSIC_VALUE + i);
        volume_bars[i] = control(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP | WS_GROUP, 96, y, 194, 20,
                                 ID_MUSIC + i);
        SendMessageW(volume_bars[i], TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        SendMessageW(volume_bars[i], TBM_SETPAGESIZE, 0, 10);
        SendMessageW(volume_bars[i], TBM_SETPOS, TRUE, LAUNCH_DEFAULT_VOLUME);
    }
    // The default button: Enter anywhere in the window presses it.
    HWND done = control(L"BUTTON", L"done", BS_DEFPUSHBUTTON | WS_TABSTOP, 210, 222, 80, 20, IDOK);
    SetFocus(done);
}

void browse() {
    wchar_t file[32768] = L"";
    OPENFILENAMEW chooser = {};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = main_window;
    chooser.lpstrFilter = L"Resource Pack Files (*.res)\0*.res\0All Files (*)\0*\0";
    chooser.lpstrFile = file;
    chooser.nMaxFile = 32768;
    chooser.lpstrInitialDir = L".";
    chooser.lpstrTitle = L"mods";
    chooser.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&chooser)) return;  // cancelled: the field stays as it was
    mod_path = util_utf8(file);
    SetWindowTextW(mod_field, file);
    list_levels();
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case ID_WINDOWED:
        case ID_MAXIMIZED:
        case ID_FULLSCREEN:
            mode_option = MODES[LOWORD(wparam) - ID_WINDOWED].option;
            return 0;
        case ID_RESIZABLE:
            resizable_option = IsDlgButtonChecked(hwnd, ID_RESIZABLE) ? "--resizable=true" : "--resizable=false";
            return 0;
        case ID_BORDER:
            border_option = IsDlgButtonChecked(hwnd, ID_BORDER) ? "--border=true" : "--border=false";
            return 0;
        case ID_BROWSE:
            browse();
            return 0;
        case ID_CLEAR:  // back to the game's own pack
            mod_path.clear();
            SetWindowTextW(mod_field, L"");
            list_levels();
            return 0;
        case ID_SET_KEYS:
            capture = {};
            capturing = true;
            show_keys(launch_capture_prompt(capture));
            return 0;
        case ID_CLEAR_KEYS:  // back to the game's own keys
            capturing = false;
            keys_option.clear();
            show_keys("");
            return 0;
        case ID_WHOLE_PIXELS:
            whole_pixels = IsDlgButtonChecked(hwnd, ID_WHOLE_PIXELS);
            return 0;
        case IDOK:
            launch_requested = true;
            scale_line = SendMessageW(scale_list, LB_GETCURSEL, 0, 0);
            level_line = SendMessageW(level_choice, CB_GETCURSEL, 0, 0);
            ShowWindow(hwnd, SW_HIDE);
            DestroyWindow(hwnd);
            return 0;
        case IDCANCEL:  // Escape closes, as the window manager's close does
            DestroyWindow(hwnd);
            return 0;
        }
        break;
    case WM_HSCROLL:
        for (int i = 0; i < 2; i++)
            if (HWND(lparam) == volume_bars[i]) {
                volumes[i] = int(SendMessageW(volume_bars[i], TBM_GETPOS, 0, 0));
                SetWindowTextW(volume_values[i], std::to_wstring(volumes[i]).c_str());
            }
        return 0;
    case WM_CTLCOLORSTATIC:
        // The read-only field keeps a field's white, as the toolkit draws it.
        if (HWND(lparam) == mod_field || HWND(lparam) == keys_field) return LRESULT(GetSysColorBrush(COLOR_WINDOW));
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Says why the game did not start: on stderr where someone reads it, in a
// box where nobody would.
void report(const wchar_t *what, DWORD error) {
    wchar_t text[512];
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512, nullptr);
    const std::string line = util_utf8(what) + ": " + util_utf8(text);
    fprintf(stderr, "%s", line.c_str());
    if (!util_output_usable(true))
        MessageBoxW(nullptr, util_wide(line.c_str()).c_str(), L"zobrit-launcher", MB_OK | MB_ICONERROR);
}

}  // namespace

int wWinMain(HINSTANCE instance, HINSTANCE, wchar_t *, int show) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font = CreateFontIndirectW(&metrics.lfMessageFont);

    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, L"ZOBRIT");
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    window_class.lpszClassName = L"zobrit-launcher";
    RegisterClassW(&window_class);
    // 300 x 295 inside the frame, as elsewhere.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame = {0, 0, 300, 295};
    AdjustWindowRect(&frame, style, FALSE);
    main_window = CreateWindowExW(0, L"zobrit-launcher", L"zobrit-launcher", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!main_window) return 1;
    build_widgets();
    char game[4096];
    launch_game_path(game, sizeof game);
    default_pack = launch_default_pack(game);
    list_levels();
    ShowWindow(main_window, show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (capture_message(message)) continue;
        // Tab between the widgets, Enter for "done", Escape to close.
        if (IsDialogMessageW(main_window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!launch_requested) return 0;

    char scale_buffer[32];
    const char *args[LAUNCH_MAX_ARGS];
    const std::string level_option =
        level_line > 0 && size_t(level_line) <= levels.size() ? "--level=" + levels[size_t(level_line - 1)] : "";
    launch_choices choices = {mode_option, border_option, resizable_option, scale_line == LB_ERR ? 0 : int(scale_line) + 1,
                              mod_path.c_str(), whole_pixels, keys_option.c_str(), level_option.c_str(), volumes[0],
                              volumes[1]};
    char volume_buffer[64];
    launch_build_argv(choices, scale_buffer, args, volume_buffer);
    std::wstring command = util_wide(launch_command_line(args).c_str());
    // The game gets no console and no handles of ours, as when a player
    // starts it from Explorer: a failed start then shows its own box.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(util_wide(game).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        report(L"./zobrit.exe", GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    // The launcher stands in for the game: whoever started it gets its status.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}
