/*
 * Pulls the EXIF, XMP and ICC blocks of a file's primary picture out through libheif. A cheap test
 * on the first 64 bytes comes before libheif is started, so other files cost only a short read.
 * After that, one context and one primary image handle serve the three lookups, which run in turn
 * and end the read at the first error. A block that is absent is no error and just stays empty.
 */
#include "batch/HeifMetadata.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "batch/input/HeifHandler.h"

namespace quillon {

namespace {

// Frees what libheif handed out, however the read ends.
struct Held {
    // Both start null because the destructor passes them on even when the read ended before they
    // were set.
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    ~Held()
    {
        // The handle came from the context, so it goes first.
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

// The ids of the handle's metadata blocks of `type`.
std::vector<heif_item_id> Blocks(const heif_image_handle* handle, const char* type)
{
    std::vector<heif_item_id> ids(
        std::size_t(std::max(0, heif_image_handle_get_number_of_metadata_blocks(handle, type))));
    // The second call may report fewer ids than the count promised; the list is cut to what was
    // written.
    if (!ids.empty())
        ids.resize(std::size_t(std::max(0, heif_image_handle_get_list_of_metadata_block_IDs(
                                               handle, type, ids.data(), int(ids.size())))));
    return ids;
}

// A block of size zero succeeds with `out` empty, without asking libheif for data.
bool Block(const heif_image_handle* handle, heif_item_id id, std::string& out)
{
    out.resize(heif_image_handle_get_metadata_size(handle, id));
    return out.empty() ||
           heif_image_handle_get_metadata(handle, id, out.data()).code == heif_error_Ok;
}

} // namespace

HeifMetadataResult ReadHeifMetadata(const std::string& path, HeifMetadata& blocks)
{
    // Clears what an earlier call left. A later Failed can still leave the blocks read before the
    // error filled in.
    blocks = HeifMetadata();
    unsigned char head[64];
    std::size_t got = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    if (!IsHeifHeader(head, got))
        return HeifMetadataResult::NotHeif;
    try {
        StartLibheif();
        Held held;
        held.context = heif_context_alloc();
        if (held.context == nullptr ||
            heif_context_read_from_file(held.context, path.c_str(), nullptr).code !=
                heif_error_Ok ||
            heif_context_get_primary_image_handle(held.context, &held.handle).code != heif_error_Ok)
            return HeifMetadataResult::Failed;
        for (heif_item_id id : Blocks(held.handle, "Exif")) {
            std::string block;
            if (!Block(held.handle, id, block) || block.size() < 4)
                return HeifMetadataResult::Failed;
            // Big-endian, the number of bytes between the offset and the
            // TIFF header ("Exif\0\0" in a camera's file).
            const auto* p = reinterpret_cast<const unsigned char*>(block.data());
            // A stored offset of 6 gives skip = 10, past the four length bytes and the six after
            // them. The sum is 64-bit because 0xFFFFFFFF + 4 would wrap to 3 in 32 bits and pass
            // the test below.
            const std::uint64_t skip = 4 + (std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 |
                                            std::uint64_t(p[2]) << 8 | std::uint64_t(p[3]));
            if (skip >= block.size())
                return HeifMetadataResult::Failed;
            blocks.exif = block.substr(std::size_t(skip));
            break; // one picture, one EXIF
        }
        for (heif_item_id id : Blocks(held.handle, "mime")) {
            const char* type = heif_image_handle_get_metadata_content_type(held.handle, id);
            if (type == nullptr || std::strcmp(type, "application/rdf+xml") != 0)
                continue;
            if (!Block(held.handle, id, blocks.xmp))
                return HeifMetadataResult::Failed;
            break;
        }
        const heif_color_profile_type profile =
            heif_image_handle_get_color_profile_type(held.handle);
        if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
            blocks.icc.resize(heif_image_handle_get_raw_color_profile_size(held.handle));
            if (!blocks.icc.empty() &&
                heif_image_handle_get_raw_color_profile(held.handle, blocks.icc.data()).code !=
                    heif_error_Ok)
                return HeifMetadataResult::Failed;
        }
        return HeifMetadataResult::Read;
    } catch (...) {
        // Running out of memory for a block: the output goes without.
        return HeifMetadataResult::Failed;
    }
}

} // namespace quillon
