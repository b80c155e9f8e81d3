// SPDX-License-Identifier: Zlib
// The settings window: display mode, scale, window flags, the keys and a
// mod pack, then the hand-over to the game through execve.
#include "launch_args.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Radio_Round_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Select_Browser.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {

const char *mode_option = "--maximize=false";
const char *resizable_option = "--resizable=true";
const char *border_option = "--border=true";
bool whole_pixels = false;
bool launch_requested = false;

Fl_Window *main_window;
Fl_Output *mod_field;
Fl_File_Chooser *mod_chooser;

// "start at": the first level, or one the packs that will be loaded hold.
Fl_Choice *level_choice;
std::vector<std::string> levels;  // the choice's lines after the first
std::string default_pack;         // the game's own pack, listed while no mod is chosen

void list_levels() {
    const char *mod = mod_field->value();
    levels = launch_pack_levels(mod && *mod ? mod : default_pack.c_str());
    level_choice->clear();
    level_choice->add("first level");
    for (const std::string &level : levels) {
        std::string shown;  // the menu reads / & _ and \ as its own marks
        for (char c : level) {
            if (c == '/' || c == '&' || c == '_' || c == '\\') shown += '\\';
            shown += c;
        }
        level_choice->add(shown.c_str(), 0, nullptr);  // this form takes '|' as it is
    }
    level_choice->value(0);
}

// The keys field: after "set", each key pressed is the next action's until
// every action has one; Escape gives up and keeps what was there.
launch_key_capture capture;
bool capturing = false;
std::string keys_option;  // empty: the game's own keys

// SDL's name of a key as the toolkit reports it; null for a key the field
// does not take (punctuation would clash with the option's own ',' and ':').
const char *sdl_key_name(int key) {
    static char letter[2];
    if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) {
        letter[0] = char(key >= 'a' ? key - 'a' + 'A' : key);
        return letter;
    }
    if (key >= FL_KP + '0' && key <= FL_KP + '9') {
        static char keypad[] = "Keypad 0";
        keypad[7] = char(key - FL_KP);
        return keypad;
    }
    struct named {
        int key;
        const char *name;
    };
    static constexpr named NAMES[] = {
        {' ', "Space"}, {FL_Left, "Left"}, {FL_Right, "Right"}, {FL_Up, "Up"}, {FL_Down, "Down"},
        {FL_Shift_L, "Left Shift"}, {FL_Shift_R, "Right Shift"}, {FL_Control_L, "Left Ctrl"},
        {FL_Control_R, "Right Ctrl"}, {FL_Alt_L, "Left Alt"}, {FL_Alt_R, "Right Alt"}, {FL_Enter, "Return"},
        {FL_KP_Enter, "Keypad Enter"}, {FL_Tab, "Tab"}, {FL_BackSpace, "Backspace"}, {FL_Insert, "Insert"},
        {FL_Delete, "Delete"}, {FL_Home, "Home"}, {FL_End, "End"}, {FL_Page_Up, "PageUp"}, {FL_Page_Down, "PageDown"},
    };
    for (const named &n : NAMES)
        if (n.key == key) return n.name;
    return nullptr;
}

// The field that takes the keys while they are being set.
class keys_field : public Fl_Output {
public:
    keys_field(int x, int y, int w, int h, const char *label) : Fl_Output(x, y, w, h, label) {}
    int handle(int event) override {
        if (!capturing || (event != FL_KEYBOARD && event != FL_SHORTCUT)) return Fl_Output::handle(event);
        if (Fl::event_key() == FL_Escape) {
            capturing = false;
            value(keys_option.empty() ? "" : keys_option.c_str() + 7);
            return 1;
        }
        if (launch_capture_key(&capture, sdl_key_name(Fl::event_key()))) {
            capturing = false;
            keys_option = launch_keys_option(capture);
            value(keys_option.c_str() + 7);  // without "--keys="
        } else {
            value(launch_capture_prompt(capture).c_str());
        }
        return 1;  // every key is the field's while it asks, Enter too
    }
};
keys_field *keys;

void set_keys(Fl_Widget *, void *) {
    capture = {};
    capturing = true;
    keys->value(launch_capture_prompt(capture).c_str());
    keys->take_focus();
}

// Back to the game's own keys.
void clear_keys(Fl_Widget *, void *) {
    capturing = false;
    keys_option.clear();
    keys->value("");
}

void mode_changed(Fl_Widget *w, void *data) {
    (void)w;
    mode_option = static_cast<const char *>(data);
}

void resizable_changed(Fl_Widget *w, void *) {
    resizable_option = static_cast<Fl_Check_Button *>(w)->value() ? "--resizable=true" : "--resizable=false";
}

void border_changed(Fl_Widget *w, void *) {
    border_option = static_cast<Fl_Check_Button *>(w)->value() ? "--border=true" : "--border=false";
}

void whole_pixels_changed(Fl_Widget *w, void *) { whole_pixels = static_cast<Fl_Check_Button *>(w)->value(); }

void mod_chosen(Fl_File_Chooser *chooser, void *) {
    const char *file = chooser->value(1);
    mod_field->value(file ? file : "");
    list_levels();
}

void browse(Fl_Widget *, void *) { mod_chooser->show(); }

// Back to the game's own pack.
void clear_mod(Fl_Widget *, void *) {
    mod_field->value("");
    list_levels();
}

void done(Fl_Widget *, void *) {
    main_window->hide();
    launch_requested = true;
}

}  // namespace

int main(int argc, char **argv) {
    main_window = new Fl_Window(300, 295);

    Fl_Group *mode_box = new Fl_Group(10, 10, 130, 75);
    mode_box->box(FL_UP_BOX);
    struct {
        int y;
        const char *label;
        const char *option;
    } modes[] = {{20, "windowed", "--maximize=false"}, {40, "maximized", "--maximize"}, {60, "fullscreen", "--fullscreen"}};
    for (auto &m : modes) {
        Fl_Radio_Round_Button *button = new Fl_Radio_Round_Button(20, m.y, 110, 15, m.label);
        button->user_data(const_cast<char *>(m.option));
        button->callback(mode_changed, const_cast<char *>(m.option));
        if (m.y == 20) button->setonly();
    }
    mode_box->end();

    Fl_Group *flags_box = new Fl_Group(10, 95, 130, 70);
    flags_box->box(FL_UP_BOX);
    Fl_Check_Button *resizable = new Fl_Check_Button(20, 105, 110, 15, "resizable");
    resizable->value(1);
    resizable->callback(resizable_changed);
    Fl_Check_Button *border = new Fl_Check_Button(20, 125, 110, 15, "border");
    border->value(1);
    border->callback(border_changed);
    Fl_Check_Button *pixels = new Fl_Check_Button(20, 145, 110, 15, "whole pixels");
    pixels->callback(whole_pixels_changed);
    flags_box->end();

    Fl_Select_Browser *scale_list = new Fl_Select_Browser(150, 10, 140, 125, "scale");
    scale_list->add("auto");
    for (unsigned i = 1; i <= 20; i++) {
        char line[32];
        snprintf(line, sizeof line, "x%u (%ux%u)", i, 160 * i, 90 * i);
        scale_list->add(line);
    }
    scale_list->select(1);

    // The chooser is a window of its own, not a child of the main window.
    Fl_Group::current(nullptr);
    mod_chooser = new Fl_File_Chooser(".", "*", Fl_File_Chooser::SINGLE, "mods");
    mod_chooser->filter("Resource Pack Files (*.res)");
    mod_chooser->preview(0);
    mod_chooser->callback(mod_chosen);
    main_window->begin();

    mod_field = new Fl_Output(40, 172, 135, 20, "mod");
    Fl_Button *browse_button = new Fl_Button(180, 172, 62, 20, "browse");
    browse_button->callback(browse);
    Fl_Button *clear_button = new Fl_Button(246, 172, 44, 20, "clear");
    clear_button->callback(clear_mod);
    keys = new keys_field(40, 197, 135, 20, "keys");
    Fl_Button *set_button = new Fl_Button(180, 197, 62, 20, "set");
    set_button->callback(set_keys);
    Fl_Button *clear_keys_button = new Fl_Button(246, 197, 44, 20, "clear");
    clear_keys_button->callback(clear_keys);
    level_choice = new Fl_Choice(60, 222, 145, 20, "start at");
    Fl_Return_Button *done_button = new Fl_Return_Button(210, 222, 80, 20, "done");
    // The two volumes, in percent; left at the game's own, they add nothing.
    Fl_Value_Slider *volumes[2];
    const char *volume_labels[2] = {"music", "effects"};
    for (int i = 0; i < 2; i++) {
        volumes[i] = new Fl_Value_Slider(60, 247 + 25 * i, 230, 20, volume_labels[i]);
        volumes[i]->type(FL_HOR_NICE_SLIDER);
        volumes[i]->align(FL_ALIGN_LEFT);
        volumes[i]->bounds(0, 100);
        volumes[i]->step(1);
        volumes[i]->value(LAUNCH_DEFAULT_VOLUME);
    }
    done_button->callback(done);
    main_window->end();

    char game[4096];
    launch_game_path(game, sizeof game);
    default_pack = launch_default_pack(game);
    list_levels();
    main_window->show(argc, argv);
    int status = Fl::run();
    if (!launch_requested) return status;

    const int line = level_choice->value();
    const std::string level_option = line > 0 && size_t(line) <= levels.size() ? "--level=" + levels[size_t(line - 1)] : "";
    char scale_buffer[32];
    const char *args[LAUNCH_MAX_ARGS];
    launch_choices choices = {mode_option, border_option, resizable_option, scale_list->value(), mod_field->value(),
                              whole_pixels, keys_option.c_str(), level_option.c_str(), int(volumes[0]->value()),
                              int(volumes[1]->value())};
    char volume_buffer[64];
    launch_build_argv(choices, scale_buffer, args, volume_buffer);
    execve(game, const_cast<char *const *>(args), environ);
    perror("./zobrit.exe");
    return 1;
}
