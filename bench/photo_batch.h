// The batch both benchmarks work on: a dozen photo-like pictures of the sizes
// cameras and phones make, 2 to 12 megapixels, landscape and portrait.
#ifndef PENDROLO_BENCH_PHOTO_BATCH_H_
#define PENDROLO_BENCH_PHOTO_BATCH_H_

const unsigned photo_batch_sizes[][2] = {
    {1600, 1200}, {2048, 1536}, {3000, 2000}, {2000, 3000}, {4032, 3024}, {3024, 4032},
    {2592, 1944}, {1920, 1080}, {4000, 2250}, {2448, 3264}, {3264, 2448}, {2816, 2112}};

const int photo_batch_quality = 90;

#endif
