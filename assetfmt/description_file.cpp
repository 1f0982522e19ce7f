/*
 * Labels the two failures of loading a description with the document's path, so the
 * load_description templates can pass them on unchanged.
 */
#include "assetfmt/description_file.h"

#include "common/text_file.h"

namespace tervanix::assetfmt {

Result<std::string> read_description_text(const std::filesystem::path& path)
{
    return with_context(read_text_file(path), "reading " + path.string());
}

Error description_parse_error(const std::filesystem::path& path, const ron::ReadError& error)
{
    return ron::to_error(error).context("parsing " + path.string());
}

} // namespace tervanix::assetfmt
