// Constants of the bitonic sort passes: the merge level, the mask choosing each block's
// direction, and the matrix sides for the transpose. gSortAxis only matters to particle sorts.
cbuffer SortConstants : register(b0)
{
    float4 gSortAxis;
    uint   gLevel;
    uint   gLevelMask;
    uint   gWidth;
    uint   gHeight;
};
