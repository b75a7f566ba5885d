// One finished thumbnail handed from the thumbnail thread to the file list.
#pragma once

#include <memory>

struct CThumbMessage {
    int m_nItem = -1;                        // list item index
    std::shared_ptr<const void> m_pBitmap;   // the picture, owned: freed with the last copy
};
