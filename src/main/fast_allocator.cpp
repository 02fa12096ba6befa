// Linked into each program that allocates through mimalloc (and only
// there): gives the large-page guard its hand on the allocator.

#include <mimalloc.h>

#include "core/large_pages.hpp"

namespace {

long kept_large_os_pages = 0;
long kept_eager_commit_delay = 0;

// While on, new segments are asked for with 2 MB pages, a thread's first
// one included (it would otherwise be committed lazily, in small pages).
// Off gives back the settings found, the user's own included.
void switch_large_pages(bool on) {
  if (on) {
    kept_large_os_pages = mi_option_get(mi_option_large_os_pages);
    kept_eager_commit_delay = mi_option_get(mi_option_eager_commit_delay);
    mi_option_set(mi_option_large_os_pages, 1);
    mi_option_set(mi_option_eager_commit_delay, 0);
  } else {
    mi_option_set(mi_option_large_os_pages, kept_large_os_pages);
    mi_option_set(mi_option_eager_commit_delay, kept_eager_commit_delay);
  }
}

const bool installed = (tw::LargePages::install(&switch_large_pages), true);

}  // namespace
