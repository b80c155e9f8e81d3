// SPDX-License-Identifier: Zlib
// The named resource tables (textures, maps, collision tables, sounds, entity
// kinds) and the loading of resource packs into them.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <map>

struct world;

constexpr uint32_t TILE_SOLID = 1;
constexpr uint32_t TILE_HAZARD = 2;
constexpr uint32_t TILE_SEMISOLID = 4;

enum resource_type { RES_NONE = 0, RES_TEXTURE = 1, RES_MAP = 2, RES_COLLISION = 3, RES_SOUND = 4 };

struct blob {
    void *data;
    uint64_t size;
};

struct res_entry {
    void *data;
    uint64_t size;
    char *name;
    uint32_t pack;  // which pack gave it, counted from 1 in load order
};

struct res_table {
    uint64_t count;
    res_entry *entries;
};

// An entity kind: `new_` claims and sets up the next record of its kind in the
// world (null when the table is full); `property` applies one key/value pair
// (0 accepts, non-zero rejects it: PROPERTY_BAD_VALUE for a known key whose
// value cannot be used, any other for a key the kind does not know).
constexpr int PROPERTY_BAD_VALUE = 2;
using kind_new_fn = void *(*)(world *w);
using kind_property_fn = int (*)(void *record, const char *key, const char *value);

struct fun_entry {
    kind_new_fn new_;
    kind_property_fn property;
    const char *name;
};

struct fun_table {
    uint64_t count;
    fun_entry *entries;
};

struct kind_ops {
    kind_new_fn new_;
    kind_property_fn property;
};

// Controller mapping texts (one SDL mapping a line) from the packs' members
// named PAD_MAPPINGS_MEMBER, in the order the packs were loaded.
constexpr char PAD_MAPPINGS_MEMBER[] = "gamecontrollerdb";
struct member_texts {
    uint64_t count;
    blob *texts;
};
extern member_texts pad_mappings;
void res_free_pad_mappings();

// The player's controls (see controls.h) from the packs' members named
// CONTROLS_MEMBER, in the order the packs were loaded.
constexpr char CONTROLS_MEMBER[] = "controls";
extern member_texts controls_texts;

extern res_table textures;
extern res_table maps;
extern res_table collisions;
// Sounds (members ending in .wav or .ogg) as stored in the pack.
extern res_table sounds;
extern fun_table funs;

// Store value under name; the table takes the heap name and the resource.
// A name stored again replaces the older entry with a warning.
void res_push_texture(blob value, char *name);
void res_push_map(blob value, char *name);
void res_push_collision(blob value, char *name);
void res_push_sound(blob value, char *name);
void res_push_fun(kind_new_fn new_, kind_property_fn property, const char *name);

// Which pixels of a pack texture's first 128 columns are not wholly
// transparent, a bit each (row-major, the low bit the leftmost), kept as the
// texture's user data: maps learn which atlas cells hold pixels from it
// without reading the GPU back. A texture made any other way has none.
constexpr uint32_t COVERAGE_COLUMNS = 128;
struct texture_coverage {
    uint32_t width;   // min(texture width, COVERAGE_COLUMNS)
    uint32_t height;  // the texture's
    uint32_t stride;  // bytes a row
};
const texture_coverage *res_texture_coverage(SDL_Texture *texture);
// Whether any pixel of columns [x0, x1) and rows [y0, y1) is drawn.
bool res_coverage_any(const texture_coverage *coverage, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1);

// Borrowed lookups; an absent name gives null data and size 0.
// A texture is looked up through the variant in use when one is set (say
// "touch": a pack's "tiles-touch" stands in for its "tiles"), as long as the
// variant comes from the pack that gave the plain texture or a later one: a
// mod's own plain texture still wins over the game's variant.
blob res_get_texture(const char *name);
extern const char *texture_variant;
blob res_get_map(const char *name);
blob res_get_collision(const char *name);
blob res_get_sound(const char *name);
kind_ops res_get_fun(const char *name);

// After the packs are loaded: says how many name collisions were not named.
// Returns how many there were since the last call, named or counted.
unsigned res_warn_end();

void res_free_texture();
void res_free_map();
void res_free_collision();
void res_free_sound();
void res_free_fun();

// Binary search over a sorted array: the element equal to key, or where key
// would be inserted to keep the order. *found tells which.
void *bsearchinsertposition(const void *key, void *base, size_t count, size_t size,
                            int (*compare)(const void *element, const void *key), int *found);

resource_type get_extension_type(const char *extension, unsigned length);

// Inflates a raw deflate stream into a new buffer of exactly
// uncompressed_size bytes. Null when the stream is damaged, does not end
// exactly there, or cannot fit.
void *inflateWrapped(const void *compressed, size_t compressed_size, size_t uncompressed_size);

// A member's bytes in a new buffer (free it), checked as pack loading
// checks them: the archive's end, the sizes, the ratio guard, the budget and
// the CRC-32. Null, with the cause in why when it is not null, when the
// member cannot be used.
struct zip_entry;
struct why_buffer;
unsigned char *res_extract(const zip_entry &e, const unsigned char *archive_end, why_buffer *why);

// The members of one pack as they are read. What is read (inflated or
// copied, kept or not) has a budget per pack, and no two members read the
// same data: a few kilobytes of directory records pointing into one large
// stream would otherwise have it inflated again for each.
constexpr uint64_t RES_MAX_READ_BYTES_PER_PACK = uint64_t(1) << 30;
struct res_reading {
    std::map<const unsigned char *, const unsigned char *> ranges;  // each member's data: start, end
    uint64_t bytes_read;
};
enum res_claim_result {
    RES_CLAIM_NEW,         // read it
    RES_CLAIM_REPEAT,      // exactly the data of a member read before
    RES_CLAIM_OVERLAP,     // part of another member's data
    RES_CLAIM_OVER_BUDGET  // reading it would pass RES_MAX_READ_BYTES_PER_PACK
};
// Counts member e as read when it is new.
res_claim_result res_claim(res_reading *reading, const zip_entry &e);

// Reads one pack into the tables. 0 when the pack was read through (members
// may have been skipped with a message), 1 when it cannot be used.
// Textures are created on the global renderer.
int loadResources(const char *path);

// The same on a pack already in memory (the caller keeps the buffer).
int loadResourcesFromMemory(const void *data, size_t size);

// The same, writing the cause of a failure into why ("MEMBER: cause", or
// the archive's own fault) when why is not null.
struct why_buffer;
int loadResourcesWhy(const void *data, size_t size, why_buffer *why);
int loadResourcesFileWhy(const char *path, why_buffer *why);
