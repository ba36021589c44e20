// The batch both benchmarks work on: a dozen photo-like pictures of the sizes
// cameras and phones make, 2 to 12 megapixels, landscape and portrait.
#ifndef PENDROLO_BENCH_PHOTO_BATCH_H_
#define PENDROLO_BENCH_PHOTO_BATCH_H_

const unsigned photo_batch_sizes[][2] = {
    {1600, 1200}, {2048, 1536}, {3000, 2000}, {2000, 3000}, {4032, 3024}, {3024, 4032},
    {2592, 1944}, {1920, 1080}, {4000, 2250}, {2448, 3264}, {3264, 2448}, {2816, 2112}};

// A batch for the cores: fourteen landscape pictures of 2 to 4 megapixels, the sizes
// screens and phones make, on a 2560x1600 canvas.
const unsigned core_batch_sizes[][2] = {
    {1920, 1080}, {2048, 1152}, {2240, 1260}, {2400, 1350}, {2560, 1440}, {2560, 1600}, {1800, 1200},
    {2000, 1333}, {2200, 1467}, {2400, 1600}, {1728, 1152}, {2304, 1536}, {2133, 1600}, {2500, 1500}};

// A canvas far larger than its pictures: a panorama and a tall scan, 20000x12000.
const unsigned large_canvas_sizes[][2] = {{20000, 3000}, {2500, 12000}};

const int photo_batch_quality = 90;

#endif
