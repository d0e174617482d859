// Owns the test programs' shared precompiled header (see tests/CMakeLists.txt); it runs nothing.
int main()
{
    return 0;
}
