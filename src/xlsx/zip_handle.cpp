/*
 * Binds the three overloads to their libzip release calls, so the header needs only forward
 * declarations.
 */
#include "xlsx/zip_handle.h"

#include <zip.h>

namespace tv::xlsx {

void ZipHandleFree::operator()(zip* archive) const { zip_discard(archive); }

void ZipHandleFree::operator()(zip_source* source) const { zip_source_free(source); }

void ZipHandleFree::operator()(zip_file* file) const { zip_fclose(file); }

}  // namespace tv::xlsx
