#pragma once

#include <QIcon>

// The small state images shared by the file list and the queue.
enum TStateImage { ImageDirectory = 0, ImageFile = 1, ImageUpload = 2, ImageDownload = 3 };

QIcon StateImage(TStateImage index);
